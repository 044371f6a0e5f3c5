/*
 * Cuts a time range into adjoining slices, turns such a plan into text and back, and trims pages
 * to one slice or past events already printed. Plan bounds are milliseconds while events carry
 * nanoseconds as text, so ReadTimestampMs converts an event's time before KeepEventsInSlice
 * compares it. Parsing and trimming build their result aside and store it on success, so an error
 * leaves the caller's plan or page unchanged. A trimmed page starts from a copy of the old header,
 * which carries the continuation token along.
 */
#include "cli/run/slice_plan.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/format/text.h"

namespace sedgeway {

SlicePlan PlanSlices(int64_t start_ms, int64_t end_ms, int workers) {
  // Both bounds come from ResolveTime, well inside the 64-bit range, so the
  // span cannot overflow.
  const int64_t span = end_ms - start_ms;
  const int64_t wanted = kSlicesPerWorker * std::max(1, workers);
  // The whole minutes in the span cap the count: 179999 ms holds two, so four workers get 2
  // slices, not 16. The outer max gives a shorter span one slice and keeps the divisor below from
  // being zero.
  const int64_t count = std::max<int64_t>(1, std::min(wanted, span / kMinSliceMs));
  // start + span * i / count, computed without the product.
  const int64_t step = span / count, rest = span % count;
  SlicePlan plan;
  plan.bounds.reserve(static_cast<size_t>(count) + 1);
  // The last bound is exactly end_ms, since step * count + rest is the span. For 1000003 ms in 12
  // slices, step is 83333 and rest 7, so the offsets run 0, 83333, 166667 and so on.
  for (int64_t i = 0; i <= count; ++i) {
    plan.bounds.push_back(start_ms + step * i + rest * i / count);
  }
  return plan;
}

std::string FormatSlicePlan(const SlicePlan& plan) {
  std::string text;
  for (const int64_t bound : plan.bounds) {
    if (!text.empty()) text += ',';
    text += std::to_string(bound);
  }
  return text;
}

Error ParseSlicePlan(std::string_view text, SlicePlan* plan) {
  SlicePlan parsed;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    int64_t bound = 0;
    if (!ReadWholeInteger(piece, &bound)) {
      return Error::Plain("slice bound " + std::to_string(parsed.bounds.size() + 1) +
                          " is not an integer");
    }
    if (!parsed.bounds.empty() && bound <= parsed.bounds.back()) {
      return Error::Plain("slice bounds do not increase");
    }
    // A plan has one bound more than slices, so 4097 bounds may be held and the next one is
    // refused.
    if (parsed.bounds.size() > kMaxSlices) {
      return Error::Plain("more than " + std::to_string(kMaxSlices) + " slices");
    }
    parsed.bounds.push_back(bound);
    // After a trailing comma the loop goes round once more and refuses the empty piece.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (parsed.bounds.size() < 2) return Error::Plain("a slice plan needs a start and an end");
  *plan = std::move(parsed);
  return Error();
}

namespace {

// A timestamp as an error shows it: quoted, its first 64 bytes at most.
std::string ShownTimestamp(std::string_view timestamp) {
  constexpr size_t kShown = 64;
  if (timestamp.size() <= kShown) return GoQuote(timestamp);
  size_t cut = kShown;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(timestamp[cut]) & 0xC0) == 0x80) --cut;
  return GoQuote(timestamp.substr(0, cut)) + "...";
}

}  // namespace

Error ReadTimestampMs(std::string_view timestamp, int64_t* ms) {
  int64_t ns = 0;
  // The sign must be checked before dividing: division rounds toward zero, so -1 ns would land in
  // millisecond 0.
  if (ReadWholeInteger(timestamp, &ns) && ns >= 0) {
    *ms = ns / 1'000'000;
    return Error();
  }
  if (timestamp.empty()) return Error::Plain("its timestamp is missing or empty");
  const bool negative = timestamp.starts_with('-');
  const std::string_view digits = negative ? timestamp.substr(1) : timestamp;
  const std::string shown = ShownTimestamp(timestamp);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error::Plain("its timestamp " + shown + " is not a number");
  }
  if (negative) return Error::Plain("its timestamp " + shown + " is negative");
  // Digits alone that still failed to read above can only have overflowed.
  return Error::Plain("its timestamp " + shown + " is beyond 64 bits");
}

Error KeepEventsInSlice(QueryAnswer* page, const SlicePlan& plan, size_t slice, size_t* unplaced) {
  const bool cut_before = slice > 0, cut_after = slice + 1 < plan.size();
  if (!cut_before && !cut_after) return Error();
  const int64_t start_ms = plan.start_ms(slice), end_ms = plan.end_ms(slice);
  // Placed once, in the first pass; the second keeps those marked.
  std::vector<bool> keep;
  keep.reserve(page->EventCount());
  Error failure;
  page->ForEachEvent(
      [&](const LogEvent& e) {
        // The callback has no way to end the walk, so later events are passed over to keep the
        // first error and its number.
        if (failure) return;
        int64_t ms = 0;
        if (Error err = ReadTimestampMs(e.Timestamp, &ms)) {
          failure = std::move(err);
          *unplaced = keep.size();
          return;
        }
        // For ns >= 0, start <= ns / 1e6 < end  <=>  start * 1e6 <= ns < end * 1e6.
        keep.push_back((!cut_before || start_ms <= ms) && (!cut_after || ms < end_ms));
      },
      /*attributes=*/false);
  if (failure) return failure;
  if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) return Error();
  QueryResponse kept = page->Header;
  kept.Matches.emplace();
  size_t at = 0;
  page->ForEachEvent([&](const LogEvent& e) {
    // Marks are matched by position, so both passes must visit the events in the same order.
    if (keep[at++]) kept.Matches->push_back(e);
  });
  *page = QueryAnswer::FromRecord(std::move(kept));
  return Error();
}

void DropLeadingEvents(QueryAnswer* page, size_t n) {
  if (n == 0) return;
  QueryResponse kept = page->Header;
  kept.Matches.emplace();
  size_t seen = 0;
  page->ForEachEvent([&](const LogEvent& e) {
    if (seen++ >= n) kept.Matches->push_back(e);
  });
  *page = QueryAnswer::FromRecord(std::move(kept));
}

}  // namespace sedgeway
