#ifndef SEDGEWAY_CLI_RUN_QUERY_PARALLEL_H_
#define SEDGEWAY_CLI_RUN_QUERY_PARALLEL_H_

#include <string>

#include "base/errors/error.h"
#include "cli/run/query_all.h"
#include "cli/run/run_context.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The most requests a run cut into slices keeps in flight.
inline constexpr int kMaxParallel = 16;

// The run of a paging query cut into time slices, `workers` (1 to
// kMaxParallel) requests in flight at most, retries included, after its
// checks. query.params holds StartTime and EndTime as given (a start is
// needed) and no ContinuationToken; query.cursor, when set, is where the run
// keeps its place. The range comes from the cursor file of an earlier run,
// or is resolved against the run's clock once, as it starts, to the range the
// service returns (ResolveRange: without an end, the day after the start or
// up to now, whichever ends sooner), and cut into slices (PlanSlices); the
// debug log shows it. Workers fetch the slices' pages (slice_scheduler.h),
// each request for one slice's half-open range in Unix milliseconds, and
// keep of each page the events of that slice (KeepEventsInSlice: what the
// service sends outside the range stays, in the first or the last slice).
// The output is that of RunPagedQuery over the same range, byte for byte,
// slice after slice, except that a JSON document carries no
// continuationToken: a token brings the rest of one slice only, and the
// cursor file is what resumes the run. A page holding an event that its
// slice cannot place (its timestamp unreadable) fails the run with a
// PARSE_ERROR before it is printed: every slice would keep such an event, the
// run in one piece prints it once. A 429 halves the requests in flight, which
// grow back one by one after successes.
//
// After each page is out, the cursor file gets the plan, the slice in
// progress and its token; the first page's failure is returned before the
// output format is decided, a later one after the pages before it are
// printed; an interrupt ends the run after the page being printed.
Error RunParallelQuery(RunContext& run, Command& cmd, const Session& session, std::string* output,
                       const PagedQuery& query, int workers);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_QUERY_PARALLEL_H_
