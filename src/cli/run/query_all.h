#ifndef SEDGEWAY_CLI_RUN_QUERY_ALL_H_
#define SEDGEWAY_CLI_RUN_QUERY_ALL_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/errors/error.h"
#include "cli/run/cursor_file.h"
#include "cli/run/run_context.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"
#include "services/client/records.h"

namespace sedgeway {

// A query that runs through every page of its range (`query --all`).
struct PagedQuery {
  // The first request; MaxCount is the page size. A ContinuationToken (from
  // the cursor file) resumes after the page it belongs to.
  QueryParams params;
  std::string columns, fields;
  // Stop once this many events are printed; 0: no limit.
  int64_t max_events = 0;
  // Where the run keeps its place; none without --cursor.
  CursorFile* cursor = nullptr;
  // Called once the output format is decided, before anything is printed.
  std::function<void(const std::string& output)> before_print;
};

// The run of a paging query, after its checks: client; interrupt watcher;
// the first page under the --timeout deadline (its failure returned as a single
// query's does); the output default rule on *output; then page after page,
// each asked for while the one before is printed and each under a deadline
// of its own, following every non-empty continuation token (pages without
// events too) until a page brings none, or max_events are printed. A page
// that brings a token the run has already sent is printed, then the run ends
// with an API_ERROR "service repeated a continuation token". After each page
// is out, the cursor file gets the continuation token in force, and once the
// range is done (or the service repeated a token) the mark that it is; a
// token the cursor file cannot keep fails the run before its page is
// printed. A later page's failure is returned after the pages before it are
// printed; output cut short by an interrupt returns Error::Signal. On a
// terminal, the run's standard error shows the progress, where it cannot
// erase output.
Error RunPagedQuery(RunContext& run, Command& cmd, const Session& session, std::string* output,
                    const PagedQuery& query);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_QUERY_ALL_H_
