#ifndef SEDGEWAY_CLI_RUN_EXIT_H_
#define SEDGEWAY_CLI_RUN_EXIT_H_

#include <functional>

#include "base/errors/error.h"

namespace sedgeway {

// Process-wide switch: when on, HandleErrorAndExit prints the JSON error line
// instead of the log line. Atomic; switched on, never off.
void SetJSONErrors();
bool JSONErrors();

// The before-exit hook (stops the pager). Set once, before any background task starts.
void SetBeforeExit(std::function<void()> hook);

// The single exit path. Flushes standard output, prints the error (JSON line or
// log line, as JSONErrors says), runs the before-exit hook and ends the process
// at once with the error's exit code (0 for no error, 1 for a plain error).
// An Error::Signal ends it through ExitBySignal instead, without flushing.
// Safe to call from any thread: the first caller ends the process, later
// callers block until it has.
[[noreturn]] void HandleErrorAndExit(const Error& err);

// The reader of standard output has gone away (EPIPE). Ends the process
// promptly and quietly, as standard Unix tools do: stops the pager, then dies
// of SIGPIPE (exit status 141 in the shell; exit code 141 on Windows). Inside
// HandleErrorAndExit it only returns, so that the error being reported still
// reaches standard error.
void ExitOnBrokenPipe();

// Ends the process as if `sig` had been left to its default action (status
// 128 + sig in the shell; on Windows see EndProcessBySignal), after the
// before-exit hook. Nothing is printed.
// Inside HandleErrorAndExit it only returns.
void ExitBySignal(int sig);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_EXIT_H_
