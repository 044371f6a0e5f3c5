#ifndef SEDGEWAY_CLI_RUN_PAGING_LOOP_H_
#define SEDGEWAY_CLI_RUN_PAGING_LOOP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors/error.h"
#include "cli/run/cursor_file.h"
#include "cli/run/query_all.h"
#include "cli/run/run_context.h"
#include "cli/run/session.h"
#include "cli/run/slice_scheduler.h"
#include "platform/cmdline/command.h"
#include "platform/context/context.h"

namespace sedgeway {

// Where the pages of a paging run come from, in the order they are printed:
// one chain of continuation tokens, or the pages of time slices, slice after
// slice. A page's next_token is the token that brings the rest of its slice
// (a run in one piece is one slice); empty when nothing of the slice follows.
// Used by the printing thread only.
class PageSource {
 public:
  virtual ~PageSource() = default;

  // Waits for the next page. *done, with no error, once there is none.
  virtual Error Next(SlicePage* page, bool* done) = 0;

  // Whether nothing follows `page`, the page handed out last.
  virtual bool IsLast(const SlicePage& page) const = 0;

  // Called before `page`, the page handed out last, is printed, with the
  // events still wanted after it (INT64_MAX without --max-events): the
  // source may start on the page that follows it while it is printed.
  virtual void Ahead(const SlicePage& page, int64_t wanted) = 0;

  // The failure that ends the run once the page handed out last is printed:
  // one found in it that must not hide it.
  virtual Error After() const = 0;

  // Abandons the pages asked for and not handed out, as the run ends.
  virtual void Stop() = 0;
};

// Where a paging run stands: what the cursor file, if any, keeps between
// runs, and the continuationToken that ends its JSON document.
class PlaceKeeper {
 public:
  explicit PlaceKeeper(CursorFile* cursor) : cursor_(cursor) {}
  virtual ~PlaceKeeper() = default;
  PlaceKeeper(const PlaceKeeper&) = delete;
  PlaceKeeper& operator=(const PlaceKeeper&) = delete;

  // Whether the run has a cursor file to keep its place in.
  bool keeps() const { return cursor_ != nullptr; }

  // Moves the place past the first `limit` events of `page`, just printed.
  virtual void Pass(const SlicePage& page, size_t limit) = 0;

  // Whether the place just passed is kept before the output is closed:
  // `goes_on` when another page follows it, or a failure ends the run
  // after it. A place not kept then is kept once the output is whole.
  virtual bool KeepsBeforeEnd(bool goes_on) const = 0;

  // Writes the place to the cursor file; only called when keeps().
  virtual Error Save() = 0;

  // The continuationToken of the JSON document, once the last page is out.
  virtual std::string DocumentToken() const = 0;

 protected:
  CursorFile* const cursor_;
};

// The part every paging run shares, once its client and its context `ctx`
// exist: the first page from `source` (its failure returned as it came),
// the output default rule on *output, query.before_print, then page after
// page printed as one answer, up to query.max_events events. A token the
// cursor file cannot keep fails the run before its page is printed. After
// each page, `place` moves past it and, where it says so, is kept once what
// was printed has gone out; the last place is kept once the output is closed.
// Output cut short by an interrupt or a failed write ends the run with
// RunContext::OutputError and keeps nothing more; an interrupt otherwise
// ends it before the next page, even one that has already arrived. A later
// page's failure is returned after the pages before it are printed. On a
// terminal, the run's standard error shows the progress.
Error RunPagingLoop(RunContext& run_ctx, Command& cmd, const Session& session, std::string* output,
                    const PagedQuery& query, Context& ctx, PageSource& source, PlaceKeeper& place);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_PAGING_LOOP_H_
