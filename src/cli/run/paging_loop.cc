#include "cli/run/paging_loop.h"

#include <algorithm>
#include <cstdint>

#include "cli/render/render_pages.h"
#include "cli/run/progress_line.h"
#include "cli/run/query_run.h"

namespace sedgeway {

namespace {

// The pages of one run, printed from the first on.
class PagingLoop {
 public:
  PagingLoop(RunContext& run_ctx, const PagedQuery& query, Context& ctx, PageSource& source,
             PlaceKeeper& place, ProgressLine& progress, PagePrinter& printer)
      : run_ctx_(run_ctx),
        query_(query),
        ctx_(ctx),
        source_(source),
        place_(place),
        progress_(progress),
        printer_(printer) {}

  // Prints `page`, the first, and those that follow; `done`: there is none.
  Error Run(SlicePage& page, bool done);

 private:
  // Prints `page` and keeps the place past it; *goes_on: whether another
  // page follows.
  Error PrintPage(const SlicePage& page, bool* goes_on);
  // How many events of a page of `count` are printed: the rest of them are
  // past --max-events.
  size_t Limit(size_t count) const;
  // Keeps the place in the cursor file, if any, once what was printed has
  // gone out: the place never passes output that did not reach standard
  // output, and a run whose output failed ends with that instead.
  Error KeepPlace();
  // Closes the output and keeps the last place.
  Error End();
  // Ends the run early: the pages being fetched are abandoned.
  Error Fail(const Error& err);

  RunContext& run_ctx_;
  const PagedQuery& query_;
  Context& ctx_;
  PageSource& source_;
  PlaceKeeper& place_;
  ProgressLine& progress_;
  PagePrinter& printer_;
  int64_t printed_ = 0;
  int64_t pages_ = 0;
  // Whether the place has moved since it was last kept.
  bool place_moved_ = false;
};

Error PagingLoop::Run(SlicePage& page, bool done) {
  while (!done) {
    bool goes_on = false;
    if (Error err = PrintPage(page, &goes_on)) return Fail(err);
    if (!goes_on) break;
    // An interrupt stops the run before the next page, even one that has
    // already arrived.
    if (ctx_.Done()) return Fail(NewContextError("request was cancelled or timed out", ctx_.Err()));
    if (Error err = source_.Next(&page, &done)) return Fail(err);
  }
  return End();
}

size_t PagingLoop::Limit(size_t count) const {
  if (query_.max_events <= 0) return count;
  return std::min(count, static_cast<size_t>(query_.max_events - printed_));
}

Error PagingLoop::PrintPage(const SlicePage& page, bool* goes_on) {
  // A token the cursor file cannot keep stops the run before its page is
  // printed: the next run would print that page again.
  if (place_.keeps()) {
    if (Error err = CursorFile::CheckToken(page.next_token)) return err;
  }
  const size_t limit = Limit(page.answer.EventCount());
  const int64_t wanted = query_.max_events > 0
                             ? query_.max_events - printed_ - static_cast<int64_t>(limit)
                             : INT64_MAX;
  source_.Ahead(page, wanted);

  progress_.Clear();
  const Error print_err = printer_.Print(page.answer, limit);
  // A page cut short by an interrupt, or by a failed write, is not done:
  // its place is not kept.
  if (Error cut = run_ctx_.OutputError()) return cut;
  if (print_err) return print_err;
  printed_ += static_cast<int64_t>(limit);
  ++pages_;
  place_.Pass(page, limit);
  place_moved_ = true;

  const Error after = source_.After();
  *goes_on = wanted > 0 && !source_.IsLast(page) && !after;
  if (place_.KeepsBeforeEnd(*goes_on || after)) {
    if (Error err = KeepPlace()) return err;
  }
  progress_.Show(pages_, printed_, printer_.AtLineStart());
  return after;
}

Error PagingLoop::KeepPlace() {
  if (!place_.keeps()) return Error();
  run_ctx_.out().Flush();
  if (Error err = run_ctx_.OutputError()) return err;
  place_moved_ = false;
  return place_.Save();
}

Error PagingLoop::End() {
  progress_.Clear();
  source_.Stop();
  const Error finish_err = printer_.Finish(place_.DocumentToken());
  if (Error cut = run_ctx_.OutputError()) return cut;
  ctx_.Cancel();
  if (finish_err) return finish_err;
  // The place after the last page is kept once the output is whole.
  if (!place_moved_) return Error();
  return KeepPlace();
}

Error PagingLoop::Fail(const Error& err) {
  progress_.Clear();
  source_.Stop();
  ctx_.Cancel();
  return err;
}

}  // namespace

Error RunPagingLoop(RunContext& run_ctx, Command& cmd, const Session& session, std::string* output,
                    const PagedQuery& query, Context& ctx, PageSource& source, PlaceKeeper& place) {
  // Output cut short by an interrupt ends the run after the page being
  // printed; a reader that has gone ends the process from inside the write
  // (HandleBrokenPipe), leaving no progress line behind.
  ProgressLine& progress = run_ctx.StartProgress(session.config.Verbose);
  SlicePage page;
  bool done = false;
  if (Error err = source.Next(&page, &done)) return err;
  ApplyOutputDefault(run_ctx, cmd, output);
  if (query.before_print) query.before_print(*output);

  PagePrinter printer(run_ctx.out(), PrintedAs(cmd.Name(), *output), query.columns, query.fields);
  PagingLoop loop(run_ctx, query, ctx, source, place, progress, printer);
  return loop.Run(page, done);
}

}  // namespace sedgeway
