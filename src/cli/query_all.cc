#include "cli/query_all.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "cli/exit.h"
#include "cli/output.h"
#include "cli/query_run.h"
#include "cli/render_pages.h"
#include "cli/root.h"
#include "config/config.h"
#include "platform/io/output.h"
#include "platform/os/memory.h"

namespace sedgeway {

namespace {

// One page's request: --timeout applies to each page on its own; the run's
// context carries the interrupt.
Error FetchPage(Client& client, Context& run, const QueryParams& params, QueryAnswer* out) {
  std::optional<Context> page;
  if (const std::optional<SteadyTime> deadline = DeadlineAfter(GlobalTimeout())) {
    page.emplace(*deadline);
  } else {
    page.emplace();
  }
  const int handle = run.OnCancel([&page] { page->Cancel(); });
  Error err = client.FetchQuery(*page, params, out);
  run.RemoveOnCancel(handle);
  return err;
}

// The next page, asked for on a thread of its own while the current one is
// printed.
class Prefetch {
 public:
  Prefetch(Client& client, Context& run, QueryParams params)
      : thread_([this, &client, &run, params = std::move(params)] {
          err_ = FetchPage(client, run, params, &answer_);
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

// A one-line count of pages, events and time on standard error while a
// terminal shows it, cleared before anything else is written there; never
// drawn over a pager, nor between the lines of the verbose request trace.
class ProgressLine {
 public:
  ProgressLine()
      : enabled_(isatty(STDERR_FILENO) == 1 && !PagerStarted() && !ResolvedConfig().Verbose),
        started_(std::chrono::steady_clock::now()) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(int64_t pages, int64_t events) {
    if (!enabled_) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    char line[128];
    std::snprintf(line, sizeof line, "%lld %s, %lld %s, %.1fs", static_cast<long long>(pages),
                  pages == 1 ? "page" : "pages", static_cast<long long>(events),
                  events == 1 ? "event" : "events", elapsed.count());
    Stderr().WriteControl("\r\x1b[K");
    Stderr().Write(line);
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    Stderr().WriteControl("\r\x1b[K");
    shown_ = false;
  }

 private:
  const bool enabled_;
  const std::chrono::steady_clock::time_point started_;
  bool shown_ = false;
};

}  // namespace

void RunPagedQuery(Command& cmd, std::string* output, const PagedQuery& query) {
  // A page's buffers (its text, the parser's index of it) are megabytes each
  // and come and go with every page: mapped and unmapped each time, the
  // run's memory stays that of a page or two however long it runs.
  MapLargeBlocksSeparately();
  std::unique_ptr<Client> client = ResolvedConfig().GetClient();
  // No deadline for the run: each page has its own.
  Context& run = StartCommandContext(std::nullopt);
  // Held for the rest of the process: the output handlers below use it.
  static ProgressLine* const progress_line = new ProgressLine();
  ProgressLine& progress = *progress_line;
  // The ways output ends the process (see main and RunOneShot) leave no
  // progress line behind.
  SetInterruptedOutputHandler([&progress] {
    progress.Clear();
    ExitBySignal(CaughtInterruptSignal());
  });
  SetBrokenPipeHandler([&progress] {
    if (PagerStarted()) return;
    progress.Clear();
    ExitOnBrokenPipe();
  });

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
  ExitOnError(FetchPage(*client, run, request_after(query.params.ContinuationToken, 0), &page));
  ApplyOutputDefault(cmd, output);
  if (query.before_print) query.before_print(*output);

  PagePrinter printer(*output, query.columns, query.fields);
  // The last non-empty token of a page printed whole: where the next run
  // resumes.
  std::string token = query.params.ContinuationToken;
  int64_t pages = 0;
  auto fail = [&](const Error& err) {
    progress.Clear();
    HandleErrorAndExit(err);
  };
  for (;;) {
    const size_t count = page.EventCount();
    size_t limit = count;
    if (query.max_events > 0) {
      limit = std::min(count, static_cast<size_t>(query.max_events - printed));
    }
    const std::string& next_token = page.Header.ContinuationToken;
    const bool done =
        count == 0 || next_token.empty() ||
        (query.max_events > 0 && printed + static_cast<int64_t>(limit) >= query.max_events);
    std::optional<Prefetch> next;
    if (!done) {
      next.emplace(*client, run, request_after(next_token, printed + static_cast<int64_t>(limit)));
    }

    progress.Clear();
    printer.Print(page, limit);
    printed += static_cast<int64_t>(limit);
    ++pages;
    // A page cut short (a service that sent more than was asked for) leaves
    // the token where it was: the next run prints the rest of it again
    // rather than never.
    if (limit == count && !next_token.empty()) token = next_token;
    if (query.cursor) {
      if (Error err = query.cursor->Save(token)) fail(err);
    }
    progress.Show(pages, printed);

    if (!next) break;
    // An interrupt stops the run before the next page, even one that has
    // already arrived.
    if (run.Done()) fail(NewContextError("request was cancelled or timed out", run.Err()));
    if (Error err = next->Wait(&page)) fail(err);
  }
  progress.Clear();
  printer.Finish(token);
  run.Cancel();
}

}  // namespace sedgeway
