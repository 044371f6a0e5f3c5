#include "cli/run/query_parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/format/text.h"
#include "cli/render/render_pages.h"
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

}  // namespace

Error RunParallelQuery(RunContext& run_ctx, Command& cmd, const Session& session,
                       std::string* output, const PagedQuery& query, int workers) {
  // Where the run starts: the place an earlier run kept, or the range
  // resolved now, once, so that every slice and every resumed run sees the
  // same one.
  SlicePlan plan;
  size_t first_slice = 0;
  std::string first_token;
  // Events of the first page that an earlier run printed before it stopped
  // inside that page (at --max-events).
  size_t first_skip = 0;
  CursorFile* const cursor = query.cursor;
  if (cursor && !cursor->progress().empty()) {
    if (Error err = ReadPlace(*cursor, &plan, &first_slice, &first_skip)) return err;
    first_token = cursor->token();
  } else {
    if (cursor && !cursor->token().empty()) {
      return NewValidationError("cursor file of a run without --parallel: " + cursor->path() +
                                ": resume it without --parallel");
    }
    const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               run_ctx.clock().Now().time_since_epoch())
                               .count();
    if (Error err = PlanRange(query.params, now_ms, workers, &plan)) return err;
  }
  WithField("start_ms", plan.bounds.front())
      .WithField("end_ms", plan.bounds.back())
      .WithField("slices", static_cast<int64_t>(plan.size()))
      .WithField("first_slice", static_cast<int64_t>(first_slice))
      .Debug("query range in time slices");

  MapLargeBlocksSeparately();
  std::unique_ptr<Client> client = run_ctx.NewClient(session.config);
  // Every attempt of every worker, retries included, passes one gate: at
  // most N at once, fewer while the service answers 429.
  AdaptiveGate gate(workers);
  client->set_request_gate(&gate);
  const std::shared_ptr<Context> context = run_ctx.NewCommandContext(std::nullopt);
  Context& run = *context;
  ProgressLine& progress = run_ctx.StartProgress(session.config.Verbose);

  QueryParams base = query.params;
  base.ContinuationToken.clear();
  // No page needs to bring more events than the run prints.
  if (query.max_events > 0) base.MaxCount = std::min(base.MaxCount, query.max_events);
  // Pages fetched of each slice, to name the one that fails.
  std::vector<size_t> pages_fetched(plan.size());
  auto fetch = [&](Context& ctx, size_t slice, const std::string& token, QueryAnswer* out) {
    QueryParams p = base;
    p.StartTime = std::to_string(plan.start_ms(slice));
    p.EndTime = std::to_string(plan.end_ms(slice));
    p.ContinuationToken = token;
    if (Error err = FetchPage(*client, ctx, session.timeout, p, out)) return err;
    // One call per slice at a time: no other thread touches this count.
    const size_t page = ++pages_fetched[slice];
    size_t unplaced = 0;
    if (Error why = KeepEventsInSlice(out, plan, slice, &unplaced)) {
      return UnplacedEvent(why, unplaced, page, slice == first_slice && !first_token.empty(), slice,
                           plan.size());
    }
    if (slice == first_slice && token == first_token) DropLeadingEvents(out, first_skip);
    return Error();
  };
  const size_t budget = 2 * static_cast<size_t>(workers);
  SliceScheduler scheduler(run, plan.size(), first_slice, first_token, workers, budget, fetch);

  SlicePage page;
  bool done = false;
  if (Error err = scheduler.Next(&page, &done)) return err;
  ApplyOutputDefault(run_ctx, cmd, output);
  if (query.before_print) query.before_print(*output);

  PagePrinter printer(run_ctx.out(), PrintedAs(cmd.Name(), *output), query.columns, query.fields);
  const std::string plan_text = FormatSlicePlan(plan);
  // The place after the last page printed whole: the slice in progress and
  // the token of its next page ("": its first).
  size_t slice = first_slice;
  std::string token = first_token;
  // Events of the page that `token` brings already printed: those of the
  // page being printed that came before it, for a page printed in part.
  size_t skip = first_skip;
  int64_t printed = 0, pages = 0;
  auto fail = [&](const Error& err) {
    progress.Clear();
    scheduler.Stop();
    run.Cancel();
    return err;
  };
  // Keeps the place in the cursor file once what was printed has gone out:
  // it never passes output that did not reach standard output, and a run
  // whose output failed ends with that instead.
  auto keep_place = [&](bool finished) {
    run_ctx.out().Flush();
    if (Error err = run_ctx.OutputError()) return err;
    return cursor->SaveProgress(
        token,
        {{std::string(kCursorSlicesKey), plan_text},
         {std::string(kCursorSliceKey), std::to_string(std::min(slice, plan.size()))},
         {std::string(kCursorSkipKey), std::to_string(skip)}},
        finished);
  };
  while (!done) {
    // A token the cursor file cannot keep stops the run before its page is
    // printed: the next run would print that page again.
    if (cursor) {
      if (Error err = CursorFile::CheckToken(page.next_token)) return fail(err);
    }
    const size_t count = page.answer.EventCount();
    size_t limit = count;
    if (query.max_events > 0) {
      limit = std::min(count, static_cast<size_t>(query.max_events - printed));
    }
    progress.Clear();
    const Error print_err = printer.Print(page.answer, limit);
    if (Error cut = run_ctx.OutputError()) return fail(cut);
    if (print_err) return fail(print_err);
    printed += static_cast<int64_t>(limit);
    ++pages;
    // A page cut short by --max-events leaves the place at that page and
    // counts the events printed of it: the next run prints just the rest.
    // The first page of this run began `first_skip` events into its answer.
    const size_t page_skip = pages == 1 ? first_skip : 0;
    if (limit < count) {
      skip = page_skip + limit;
    } else {
      skip = 0;
      if (page.next_token.empty()) {
        slice = page.slice + 1;
        token.clear();
      } else {
        slice = page.slice;
        token = page.next_token;
      }
    }
    // The place that ends the range is kept once the output is whole (below).
    if (cursor && slice < plan.size()) {
      if (Error err = keep_place(false)) return fail(err);
    }
    progress.Show(pages, printed, printer.AtLineStart());
    if (query.max_events > 0 && printed >= query.max_events) break;
    if (slice >= plan.size()) break;  // the last slice is printed whole
    // An interrupt stops the run before the next page, even one that has
    // already arrived.
    if (run.Done()) return fail(NewContextError("request was cancelled or timed out", run.Err()));
    if (Error err = scheduler.Next(&page, &done)) return fail(err);
  }
  progress.Clear();
  scheduler.Stop();
  const Error finish_err = printer.Finish("");
  if (Error cut = run_ctx.OutputError()) return cut;
  run.Cancel();
  if (finish_err || !cursor || pages == 0 || slice < plan.size()) return finish_err;
  return keep_place(true);
}

}  // namespace sedgeway
