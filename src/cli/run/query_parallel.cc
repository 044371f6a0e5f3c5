#include "cli/run/query_parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format/text.h"
#include "cli/run/paging_loop.h"
#include "cli/run/query_run.h"
#include "cli/run/slice_plan.h"
#include "cli/run/slice_scheduler.h"
#include "platform/log/logger.h"
#include "platform/os/memory.h"
#include "services/client/request_gate.h"
#include "services/validation/validation.h"

namespace sedgeway {

namespace {

Error InvalidCursor(const CursorFile& cursor, const std::string& why) {
  return NewValidationError("invalid cursor file: " + cursor.path() + ": " + why);
}

// The plan, the slice in progress and the events of its next page already
// printed, as an earlier run kept them in `cursor`.
Error ReadPlace(const CursorFile& cursor, SlicePlan* plan, size_t* slice, size_t* skip) {
  std::string plan_text, slice_text, skip_text = "0";
  bool has_plan = false, has_slice = false;
  for (const auto& [key, value] : cursor.progress()) {
    if (key == kCursorSlicesKey) {
      plan_text = value;
      has_plan = true;
    } else if (key == kCursorSliceKey) {
      slice_text = value;
      has_slice = true;
    } else if (key == kCursorSkipKey) {
      skip_text = value;
    }
  }
  if (!has_plan || !has_slice) {
    return InvalidCursor(cursor, "it names no slices and no slice in progress");
  }
  if (Error err = ParseSlicePlan(plan_text, plan)) return InvalidCursor(cursor, err.Text());
  if (!ReadWholeInteger(slice_text, slice) || *slice > plan->size()) {
    return InvalidCursor(cursor, "slice " + GoQuote(slice_text) + " is not one of its " +
                                     std::to_string(plan->size()) + " slices");
  }
  if (!ReadWholeInteger(skip_text, skip)) {
    return InvalidCursor(cursor, "skip " + GoQuote(skip_text) + " is not a count of events");
  }
  return Error();
}

// The range of the query resolved against `now_ms`, as the service reads
// it (ResolveRange), cut for `workers`.
Error PlanRange(const QueryParams& params, int64_t now_ms, int workers, SlicePlan* plan) {
  int64_t start = 0, end = 0;
  if (Error err = ResolveRange(params.StartTime, params.EndTime, now_ms, &start, &end)) {
    return err;
  }
  // The service tells the unit of a plain integer by its size: below 10^11
  // it reads seconds, so earlier instants cannot be sent in milliseconds.
  constexpr int64_t kEarliestMs = 100'000'000'000;  // 1973-03-03T09:46:40Z
  if (start < kEarliestMs) {
    return NewValidationError(
        "--parallel needs a range that starts after 1973-03-03 09:46:40 UTC",
        Error::Plain("--start resolves to " + std::to_string(start) + " Unix milliseconds"));
  }
  if (start >= end) {
    return NewValidationError(params.EndTime.empty()
                                  ? "the time range is empty: --start must come before now"
                                  : "the time range is empty: --start must come before --end",
                              Error::Plain("resolved to " + std::to_string(start) + " and " +
                                           std::to_string(end) + " Unix milliseconds"));
  }
  *plan = PlanSlices(start, end, workers);
  return Error();
}

// The failure of a page holding an event that no slice can place: it is
// not printed, and the place kept stays before it.
Error UnplacedEvent(const Error& why, size_t event, size_t page, bool resumed, size_t slice,
                    size_t slices) {
  return SedgewayError(
      std::string(kParseError),
      "cannot place an event in a time slice: " + why.Text() + " (event " +
          std::to_string(event + 1) + " of page " + std::to_string(page) +
          (resumed ? " after the cursor's place" : "") + " of time slice " +
          std::to_string(slice + 1) + " of " + std::to_string(slices) + ")",
      "Run the query without --parallel: it prints the events as the service sends them", Error(),
      1);
}

// Where a run in slices starts: its plan, the first slice and the token of
// that slice's first page ("": the slice's own first).
struct SlicedStart {
  SlicePlan plan;
  size_t slice = 0;
  std::string token;
  // Events of the first page that an earlier run printed before it stopped
  // inside that page (at --max-events).
  size_t skip = 0;
};

// The place an earlier run kept in the cursor file, or the range of the
// query resolved now, once, so that every slice and every resumed run sees
// the same one.
Error FindStart(const RunContext& run_ctx, const PagedQuery& query, int workers,
                SlicedStart* start) {
  const CursorFile* const cursor = query.cursor;
  if (cursor && !cursor->progress().empty()) {
    if (Error err = ReadPlace(*cursor, &start->plan, &start->slice, &start->skip)) return err;
    start->token = cursor->token();
    return Error();
  }
  if (cursor && !cursor->token().empty()) {
    return NewValidationError("cursor file of a run without --parallel: " + cursor->path() +
                              ": resume it without --parallel");
  }
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             run_ctx.clock().Now().time_since_epoch())
                             .count();
  return PlanRange(query.params, now_ms, workers, &start->plan);
}

// The pages of the slices, from the scheduler's workers.
class SliceSource final : public PageSource {
 public:
  SliceSource(Context& ctx, const SlicedStart& start, int workers, SliceScheduler::Fetch fetch)
      : slices_(start.plan.size()),
        scheduler_(ctx, slices_, start.slice, start.token, workers,
                   2 * static_cast<size_t>(workers), std::move(fetch)) {}

  Error Next(SlicePage* page, bool* done) override { return scheduler_.Next(page, done); }

  bool IsLast(const SlicePage& page) const override {
    return page.next_token.empty() && page.slice + 1 >= slices_;
  }

  // The workers fetch ahead within their budget.
  void Ahead(const SlicePage& /*page*/, int64_t /*wanted*/) override {}

  // A slice's failure comes after its pages, from Next.
  Error After() const override { return Error(); }

  void Stop() override { scheduler_.Stop(); }

 private:
  const size_t slices_;
  SliceScheduler scheduler_;
};

// The place of a run in slices: the plan, the slice in progress, the token
// of its next page and the events of that page already printed.
class SlicedPlace final : public PlaceKeeper {
 public:
  SlicedPlace(CursorFile* cursor, const SlicedStart& start)
      : PlaceKeeper(cursor),
        plan_text_(FormatSlicePlan(start.plan)),
        slices_(start.plan.size()),
        slice_(start.slice),
        token_(start.token),
        skip_(start.skip) {}

  void Pass(const SlicePage& page, size_t limit) override {
    // A page cut short by --max-events leaves the place at that page and
    // counts the events printed of it: the next run prints just the rest.
    // The first page of this run began `skip_` events into its answer.
    const size_t page_skip = first_page_ ? skip_ : 0;
    first_page_ = false;
    if (limit < page.answer.EventCount()) {
      skip_ = page_skip + limit;
      return;
    }
    skip_ = 0;
    if (page.next_token.empty()) {
      slice_ = page.slice + 1;
      token_.clear();
    } else {
      slice_ = page.slice;
      token_ = page.next_token;
    }
  }

  // Every place short of the range's end is kept as soon as its page is
  // out; the end of the range once the output is whole.
  bool KeepsBeforeEnd(bool /*goes_on*/) const override { return slice_ < slices_; }

  Error Save() override {
    return cursor_->SaveProgress(
        token_,
        {{std::string(kCursorSlicesKey), plan_text_},
         {std::string(kCursorSliceKey), std::to_string(std::min(slice_, slices_))},
         {std::string(kCursorSkipKey), std::to_string(skip_)}},
        slice_ >= slices_);
  }

  // A token brings the rest of one slice only: the cursor file is what
  // resumes the run.
  std::string DocumentToken() const override { return ""; }

 private:
  const std::string plan_text_;
  const size_t slices_;
  // The place after the last page printed whole: the slice in progress
  // (the slices before it are printed whole) and the token of its next
  // page ("": its first).
  size_t slice_;
  std::string token_;
  // Events of the page that `token_` brings already printed.
  size_t skip_;
  bool first_page_ = true;
};

}  // namespace

Error RunParallelQuery(RunContext& run_ctx, Command& cmd, const Session& session,
                       std::string* output, const PagedQuery& query, int workers) {
  SlicedStart start;
  if (Error err = FindStart(run_ctx, query, workers, &start)) return err;
  const SlicePlan& plan = start.plan;
  WithField("start_ms", plan.bounds.front())
      .WithField("end_ms", plan.bounds.back())
      .WithField("slices", static_cast<int64_t>(plan.size()))
      .WithField("first_slice", static_cast<int64_t>(start.slice))
      .Debug("query range in time slices");

  MapLargeBlocksSeparately();
  std::unique_ptr<Client> client = run_ctx.NewClient(session.config);
  // Every attempt of every worker, retries included, passes one gate: at
  // most N at once, fewer while the service answers 429.
  AdaptiveGate gate(workers);
  client->set_request_gate(&gate);
  const std::shared_ptr<Context> ctx = run_ctx.NewCommandContext(std::nullopt);

  QueryParams base = query.params;
  base.ContinuationToken.clear();
  // No page needs to bring more events than the run prints.
  if (query.max_events > 0) base.MaxCount = std::min(base.MaxCount, query.max_events);
  // Pages fetched of each slice, to name the one that fails.
  std::vector<size_t> pages_fetched(plan.size());
  auto fetch = [&](Context& fetch_ctx, size_t slice, const std::string& token, QueryAnswer* out) {
    QueryParams p = base;
    p.StartTime = std::to_string(plan.start_ms(slice));
    p.EndTime = std::to_string(plan.end_ms(slice));
    p.ContinuationToken = token;
    if (Error err = FetchPage(*client, fetch_ctx, session.timeout, p, out)) return err;
    // One call per slice at a time: no other thread touches this count.
    const size_t page = ++pages_fetched[slice];
    size_t unplaced = 0;
    if (Error why = KeepEventsInSlice(out, plan, slice, &unplaced)) {
      return UnplacedEvent(why, unplaced, page, slice == start.slice && !start.token.empty(), slice,
                           plan.size());
    }
    if (slice == start.slice && token == start.token) DropLeadingEvents(out, start.skip);
    return Error();
  };
  SliceSource source(*ctx, start, workers, fetch);
  SlicedPlace place(query.cursor, start);
  return RunPagingLoop(run_ctx, cmd, session, output, query, *ctx, source, place);
}

}  // namespace sedgeway
