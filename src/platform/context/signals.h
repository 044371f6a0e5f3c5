#ifndef SEDGEWAY_PLATFORM_CONTEXT_SIGNALS_H_
#define SEDGEWAY_PLATFORM_CONTEXT_SIGNALS_H_

namespace sedgeway {

// The signals a run can end by (Error::Signal, Error::CanceledBySignal), with
// their POSIX numbers on every system. On Windows, Ctrl+C and Ctrl+Break
// count as kSignalInterrupt; closing the console, logging off and shutting
// down as kSignalTerminate; a reader that has gone as kSignalBrokenPipe.
// kSignalHangup comes only from POSIX systems.
inline constexpr int kSignalHangup = 1;       // SIGHUP
inline constexpr int kSignalInterrupt = 2;    // SIGINT
inline constexpr int kSignalBrokenPipe = 13;  // SIGPIPE
inline constexpr int kSignalTerminate = 15;   // SIGTERM

// The exit status of a process that `sig` ended, as EndProcessBySignal
// reports it: 128 + sig, except STATUS_CONTROL_C_EXIT for kSignalInterrupt
// on Windows.
int ExitCodeForSignal(int sig);

// The process's way out, taken once. The first caller gets true and goes on
// to end the process; a caller on any other thread waits here until it has;
// the thread already on its way out gets false at once (a write that fails
// during its last flush comes back here).
bool EnterExitPath();

// Ends the process at once with `code`: no exit handlers, no flushing of C
// streams (_exit). The console settings are put back first (RestoreConsole).
[[noreturn]] void EndProcess(int code);

// Ends the process as `sig` would if left to its default action. POSIX: the
// signal's default disposition is restored and the signal unblocked and
// raised (status 128 + sig in the shell). Windows, which has no such death,
// ends the process with ExitCodeForSignal(sig): STATUS_CONTROL_C_EXIT
// (0xC000013A) for kSignalInterrupt, the code Windows gives a process ended
// by Ctrl+C; 128 + sig, the status a POSIX shell would show, for the others.
[[noreturn]] void EndProcessBySignal(int sig);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CONTEXT_SIGNALS_H_
