#ifndef SEDGEWAY_CLI_RUN_QUERY_RUN_H_
#define SEDGEWAY_CLI_RUN_QUERY_RUN_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "cli/run/run_context.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"
#include "platform/context/context.h"
#include "services/client/client.h"
#include "services/config/config.h"
#include "services/validation/output_formats.h"
#include "services/validation/validation.h"

namespace sedgeway {

// The run sequence that every query command follows: validate, build the
// client, set the deadline, watch for interrupts, call the service, decide the
// output format, render, release. Every failure is returned.

// The output default rule: when --output was not given on the command line
// and the run's standard output is not a terminal, *output becomes "json"
// and the run's JSON errors are switched on. Otherwise nothing changes.
void ApplyOutputDefault(RunContext& run, const Command& cmd, std::string* output);

// The checks every query command asks for: the time range, the output
// format (among the names `cmd` accepts), the resolved priority and the
// filter. Callers add their own.
ValidationParams CommonChecks(const Command& cmd, const std::string& start, const std::string& end,
                              const std::string& output, const std::string& priority,
                              const std::string& filter);
// ValidateQueryParams with DefaultLimits().
Error ValidateQuery(const ValidationParams& params);

// The deadline `timeout` from now; none when the clock cannot hold it.
std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout);

// One page of a paging run: --timeout applies to each page on its own; the
// run's context `run` carries the interrupt.
Error FetchPage(Client& client, Context& run, std::chrono::nanoseconds timeout,
                const QueryParams& params, QueryAnswer* out);

// The service call of a one-shot command; writes the answer where the
// command's render step can read it.
using ServiceCall = std::function<Error(Client& client, Context& ctx)>;
// Prints the answer in `format`: what the command prints for the --output
// name after the output rule (output_formats.h).
using RenderStep = std::function<Error(OutputFormat format)>;

// Gives `cmd` an options record of its own and a run operation: `run` in
// `ctx` (which must outlive the command) over that record and the tree's
// session, both kept alive by the command. Returns the record, for the
// options to be bound to its fields.
template <typename Options>
Options& SetRunOn(Command* cmd, RunContext& ctx, std::shared_ptr<const Session> session,
                  Error (*run)(RunContext&, const Session&, Options&, Command&,
                               const std::vector<std::string>&)) {
  auto options = std::make_shared<Options>();
  Options& o = *options;
  cmd->Keep(options);
  cmd->SetRun([&ctx, session = std::move(session), options = std::move(options), run](
                  Command& self, const std::vector<std::string>& args) {
    return run(ctx, *session, *options, self, args);
  });
  return o;
}

// The steps that follow a one-shot command's own checks: client, context with
// the --timeout deadline (which starts the interrupt watcher of a run that
// watches signals), the call, the output default rule on *output, render,
// cancel. The first failure is returned; output cut short by an interrupt
// ends it with Error::Signal.
Error RunOneShot(RunContext& run, Command& cmd, const Session& session, std::string* output,
                 const ServiceCall& call, const RenderStep& render);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_QUERY_RUN_H_
