#include "cli/run/slice_plan.h"

#include <algorithm>
#include <utility>

namespace sedgeway {

SlicePlan PlanSlices(int64_t start_ms, int64_t end_ms, int workers) {
  // Both bounds come from ResolveTime, well inside the 64-bit range, so the
  // span cannot overflow.
  const int64_t span = end_ms - start_ms;
  const int64_t wanted = kSlicesPerWorker * std::max(1, workers);
  const int64_t count = std::max<int64_t>(1, std::min(wanted, span / kMinSliceMs));
  // start + span * i / count, computed without the product.
  const int64_t step = span / count, rest = span % count;
  SlicePlan plan;
  plan.bounds.reserve(static_cast<size_t>(count) + 1);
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
    if (parsed.bounds.size() > kMaxSlices) {
      return Error::Plain("more than " + std::to_string(kMaxSlices) + " slices");
    }
    parsed.bounds.push_back(bound);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (parsed.bounds.size() < 2) return Error::Plain("a slice plan needs a start and an end");
  *plan = std::move(parsed);
  return Error();
}

bool TimestampInSlice(std::string_view timestamp, int64_t start_ms, int64_t end_ms) {
  int64_t ns = 0;
  if (timestamp.starts_with('-') || !ReadWholeInteger(timestamp, &ns)) return true;
  // ms <= ns / 1e6 < end  <=>  ms * 1e6 <= ns < end * 1e6, without overflow.
  const int64_t ms = ns / 1'000'000;
  return start_ms <= ms && ms < end_ms;
}

void KeepEventsInSlice(QueryAnswer* page, int64_t start_ms, int64_t end_ms) {
  bool all_in = true;
  page->ForEachEvent(
      [&](const LogEvent& e) {
        if (all_in && !TimestampInSlice(e.Timestamp, start_ms, end_ms)) all_in = false;
      },
      /*attributes=*/false);
  if (all_in) return;
  QueryResponse kept = page->Header;
  kept.Matches.emplace();
  page->ForEachEvent([&](const LogEvent& e) {
    if (TimestampInSlice(e.Timestamp, start_ms, end_ms)) kept.Matches->push_back(e);
  });
  *page = QueryAnswer::FromRecord(std::move(kept));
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
