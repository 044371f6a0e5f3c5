#ifndef SEDGEWAY_CLI_QUERY_RUN_H_
#define SEDGEWAY_CLI_QUERY_RUN_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/client.h"
#include "errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/context/context.h"
#include "validation/validation.h"

namespace sedgeway {

// The run sequence that every query command follows: validate, build the
// client, set the deadline, watch for interrupts, call the service, decide the
// output format, render, release. Every failure ends the process through
// HandleErrorAndExit; none of these functions returns an error.

// Ends the process through HandleErrorAndExit when `err` is an error.
void ExitOnError(const Error& err);

// Runs ValidateQueryParams with DefaultConfig(); ends the process on failure.
void ValidateOrExit(const ValidationParams& params);

// The priority of the resolved settings.
const std::string& ResolvedPriority();

// The deadline `timeout` from now; none when the clock cannot hold it.
std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout);

// Creates the command's context (deadline now + *timeout, or none without a
// timeout) and starts the interrupt watcher on it. The context lives until the
// process ends, so that a late signal never touches a destroyed context. Call
// once per process, on the main thread, before any other thread is started.
Context& StartCommandContext(std::optional<std::chrono::nanoseconds> timeout);

// The service call of a one-shot command; writes the answer where the
// command's render step can read it.
using ServiceCall = std::function<Error(Client& client, Context& ctx)>;
// Prints the answer in the format named by `output` (after the output rule).
using RenderStep = std::function<void(const std::string& output)>;

// Registers --cursor, hidden, on a command that reads one answer: given
// there, RunOneShot refuses it as a validation error instead of the parser
// calling it unknown, since paging commands take it.
void AddRefusedCursorFlag(Command* cmd);

// The steps that follow a one-shot command's own checks: client, context with
// the --timeout deadline, interrupt watcher, the call (a failure exits), the
// output default rule on *output, render, cancel.
void RunOneShot(Command& cmd, std::string* output, const ServiceCall& call,
                const RenderStep& render);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_QUERY_RUN_H_
