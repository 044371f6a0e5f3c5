#ifndef SEDGEWAY_CLI_RUN_SLICE_PLAN_H_
#define SEDGEWAY_CLI_RUN_SLICE_PLAN_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"
#include "services/client/decode_stream.h"

namespace sedgeway {

// A time range cut into slices on whole milliseconds since 1970: slice i is
// the half-open [bounds[i], bounds[i + 1]), so the first bound is the start
// of the range and the last its end, and every instant of the range lies in
// exactly one slice.
struct SlicePlan {
  std::vector<int64_t> bounds;

  size_t size() const { return bounds.empty() ? 0 : bounds.size() - 1; }
  int64_t start_ms(size_t slice) const { return bounds[slice]; }
  int64_t end_ms(size_t slice) const { return bounds[slice + 1]; }
};

// The shortest slice that PlanSlices cuts.
inline constexpr int64_t kMinSliceMs = 60'000;
// Slices per worker: workers that finish early take the next slice rather
// than wait for the slowest one.
inline constexpr int64_t kSlicesPerWorker = 4;
// The most slices a plan may hold (a cursor file names them all).
inline constexpr size_t kMaxSlices = 4096;

// [start_ms, end_ms) (start before end) cut into kSlicesPerWorker slices per
// worker, of equal length to the millisecond, fewer when the range is too
// short for each to last kMinSliceMs; a range shorter than that is one slice.
SlicePlan PlanSlices(int64_t start_ms, int64_t end_ms, int workers);

// The plan as the text a cursor file keeps: the bounds in order, separated
// by commas ("1000,61000,121000").
std::string FormatSlicePlan(const SlicePlan& plan);
// Reads that text back: a plain error, saying why, unless it holds from 2 to
// kMaxSlices + 1 increasing integers.
Error ParseSlicePlan(std::string_view text, SlicePlan* plan);

// Reads the whole of text as a decimal integer, as slice plans, cursor
// counts and event timestamps are written (a "-" only for a signed T).
template <typename T>
bool ReadWholeInteger(std::string_view text, T* out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads an event's timestamp, decimal nanoseconds since 1970 as the service
// writes it, as the millisecond it falls in. A plain error says why one
// cannot be placed: it is missing or empty (both read as ""), not a whole
// decimal number, negative, or beyond 64 bits.
Error ReadTimestampMs(std::string_view timestamp, int64_t* ms);

// Keeps in *page the events of slice `slice` of `plan`. Slices are cut from
// each other only, never at the range's outer edges: the first slice keeps
// whatever the service sends before the slice's end, events before the range
// included, and the last whatever it sends from the slice's start on, events
// at and after the range's end included, as a run in one piece prints them;
// a plan of one slice keeps every event. A page whose every event stays (as a
// rule) is left as it is; otherwise it becomes a record of its header and the
// events kept, in their order.
//
// An event of a slice with a cut whose timestamp cannot be placed
// (ReadTimestampMs) belongs to no slice for sure: a run that kept it would
// print it once per slice. *page is then left as it was, *unplaced gets the
// event's number (from 0) and the plain error of ReadTimestampMs is returned.
Error KeepEventsInSlice(QueryAnswer* page, const SlicePlan& plan, size_t slice, size_t* unplaced);

// Leaves out the first `n` events of *page (all of them when it has fewer):
// those an earlier run printed before it stopped inside the page.
void DropLeadingEvents(QueryAnswer* page, size_t n);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_SLICE_PLAN_H_
