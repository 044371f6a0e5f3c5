#include "cli/run/query_all.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "cli/render/json_output.h"
#include "cli/render/render_pages.h"
#include "cli/run/query_run.h"
#include "platform/os/memory.h"

namespace sedgeway {

namespace {

// The next page, asked for on a thread of its own while the current one is
// printed.
class Prefetch {
 public:
  Prefetch(Client& client, Context& run, std::chrono::nanoseconds timeout, QueryParams params)
      : thread_([this, &client, &run, timeout, params = std::move(params)] {
          err_ = FetchPage(client, run, timeout, params, &answer_);
        }) {}
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;
  ~Prefetch() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the answer.
  Error Wait(QueryAnswer* out) {
    thread_.join();
    if (!err_) *out = std::move(answer_);
    return err_;
  }

 private:
  QueryAnswer answer_;
  Error err_;
  std::thread thread_;  // last: starts once the members it fills exist
};

// Whether the cursor file, if any, can keep the token `page` brings.
Error CheckCursorToken(const CursorFile* cursor, const QueryAnswer& page) {
  return cursor ? CursorFile::CheckToken(page.Header.ContinuationToken) : Error();
}

// Keeps in the cursor file, if any, where the next run resumes; `finished`
// once the range is done, so that a rerun fetches nothing. What was printed
// goes out first, so that the place never passes output that did not reach
// standard output; a run whose output failed ends with that instead.
Error KeepPlace(RunContext& run_ctx, CursorFile* cursor, const std::string& token, bool finished) {
  if (!cursor) return Error();
  run_ctx.out().Flush();
  if (Error err = run_ctx.OutputError()) return err;
  return cursor->Save(token, finished);
}

}  // namespace

Error RunPagedQuery(RunContext& run_ctx, Command& cmd, const Session& session, std::string* output,
                    const PagedQuery& query) {
  // A page's buffers (its text, the parser's index of it) are megabytes each
  // and come and go with every page: mapped and unmapped each time, the
  // run's memory stays that of a page or two however long it runs.
  MapLargeBlocksSeparately();
  std::unique_ptr<Client> client = run_ctx.NewClient(session.config);
  // No deadline for the run: each page has its own.
  const std::shared_ptr<Context> context = run_ctx.NewCommandContext(std::nullopt);
  Context& run = *context;
  // Output cut short by an interrupt ends the run after the page being
  // printed; a reader that has gone ends the process from inside the write
  // (HandleBrokenPipe), leaving no progress line behind.
  ProgressLine& progress = run_ctx.StartProgress(session.config.Verbose);

  const int64_t page_size = query.params.MaxCount;
  int64_t printed = 0;
  // The page size, or less when fewer events are still wanted, so that the
  // last page ends exactly at --max-events and is printed whole.
  auto request_after = [&](const std::string& token, int64_t coming) {
    QueryParams p = query.params;
    p.ContinuationToken = token;
    if (query.max_events > 0) p.MaxCount = std::min(page_size, query.max_events - coming);
    return p;
  };

  QueryAnswer page;
  if (Error err = FetchPage(*client, run, session.timeout,
                            request_after(query.params.ContinuationToken, 0), &page)) {
    return err;
  }
  ApplyOutputDefault(run_ctx, cmd, output);
  if (query.before_print) query.before_print(*output);

  PagePrinter printer(run_ctx.out(), PrintedAs(cmd.Name(), *output), query.columns, query.fields);
  // The last non-empty token of a page printed whole: where the next run
  // resumes.
  std::string token = query.params.ContinuationToken;
  // What brings the page after the last one printed whole, as that answer
  // gave it: empty once the range is done. The JSON document ends with it.
  std::string next_page_token = query.params.ContinuationToken;
  // Every token this run has sent: a service that hands one out again would
  // send the run round the same pages for ever.
  std::unordered_set<std::string> sent;
  if (!token.empty()) sent.insert(token);
  int64_t pages = 0;
  // Whether the last page printed ends the range.
  bool finished = false;
  // Ends the run early: the page being fetched is abandoned.
  auto fail = [&](const Error& err) {
    progress.Clear();
    run.Cancel();
    return err;
  };
  for (;;) {
    // A token the cursor file cannot keep stops the run before its page is
    // printed: the next run would print that page again.
    if (Error err = CheckCursorToken(query.cursor, page)) return fail(err);
    const size_t count = page.EventCount();
    size_t limit = count;
    if (query.max_events > 0) {
      limit = std::min(count, static_cast<size_t>(query.max_events - printed));
    }
    // A page without events does not end the range: only the token says
    // whether more follow (the service may scan a stretch and find nothing).
    const std::string& next_token = page.Header.ContinuationToken;
    const bool repeated = !next_token.empty() && sent.count(next_token) != 0;
    const bool done =
        next_token.empty() || repeated ||
        (query.max_events > 0 && printed + static_cast<int64_t>(limit) >= query.max_events);
    std::optional<Prefetch> next;
    if (!done) {
      sent.insert(next_token);
      next.emplace(*client, run, session.timeout,
                   request_after(next_token, printed + static_cast<int64_t>(limit)));
    }

    progress.Clear();
    const Error print_err = printer.Print(page, limit);
    // A page cut short by an interrupt, or by a failed write, is not done:
    // its token is not kept.
    if (Error cut = run_ctx.OutputError()) return fail(cut);
    if (print_err) return fail(print_err);
    printed += static_cast<int64_t>(limit);
    ++pages;
    // A page cut short (a service that sent more than was asked for) leaves
    // the token where it was: the next run prints the rest of it again
    // rather than never. A repeated token leads back to pages already
    // printed, so it is never kept; the range counts as done, and a rerun
    // with the cursor prints nothing again.
    if (limit == count && !repeated) {
      next_page_token = next_token;
      if (!next_token.empty()) token = next_token;
    }
    finished = limit == count && (next_token.empty() || repeated);
    // The place after the last page is kept once the output is whole (below).
    if (next || repeated) {
      if (Error err = KeepPlace(run_ctx, query.cursor, token, finished)) return fail(err);
    }
    progress.Show(pages, printed, printer.AtLineStart());

    if (repeated) {
      return fail(NewAPIError("service repeated a continuation token",
                              Error::Plain("page " + std::to_string(pages) +
                                           " brought a token already sent in this run")));
    }
    if (!next) break;
    // An interrupt stops the run before the next page, even one that has
    // already arrived.
    if (run.Done()) return fail(NewContextError("request was cancelled or timed out", run.Err()));
    if (Error err = next->Wait(&page)) return fail(err);
  }
  progress.Clear();
  const Error finish_err = printer.Finish(next_page_token);
  if (Error cut = run_ctx.OutputError()) return cut;
  run.Cancel();
  if (finish_err) return finish_err;
  return KeepPlace(run_ctx, query.cursor, token, finished);
}

}  // namespace sedgeway
