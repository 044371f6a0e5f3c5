#ifndef SEDGEWAY_CLI_RUN_EXIT_H_
#define SEDGEWAY_CLI_RUN_EXIT_H_

#include "base/errors/error.h"
#include "cli/run/run_context.h"

namespace sedgeway {

// The single exit path of the program's run. Flushes the run's standard
// output, prints the error on its standard error (the JSON line when the run
// switched JSON errors on, otherwise the log line), stops the run's pager and
// ends the process at once with the error's exit code (0 for no error, 1 for
// a plain error). An Error::Signal ends it through ExitBySignal instead,
// without flushing. Safe to call from any thread: the first caller ends the
// process, later callers block until it has (EnterExitPath).
[[noreturn]] void HandleErrorAndExit(RunContext& run, const Error& err);

// What a write to the run's standard output does once its reader has gone
// away (EPIPE). With a pager, nothing: the user has left it early, the rest
// of the output is dropped and the run ends normally. Otherwise the progress
// line is cleared and the process ends promptly and quietly, as standard
// Unix tools do: it dies of SIGPIPE (exit status 141 in the shell; exit code
// 141 on Windows). Inside HandleErrorAndExit it only returns, so that the
// error being reported still reaches standard error.
void HandleBrokenPipe(RunContext& run);

// Ends the process as if `sig` had been left to its default action (status
// 128 + sig in the shell; on Windows see EndProcessBySignal), after stopping
// the run's pager. Nothing is printed. Inside HandleErrorAndExit it only
// returns.
void ExitBySignal(RunContext& run, int sig);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_EXIT_H_
