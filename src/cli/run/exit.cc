#include "cli/run/exit.h"

#include "platform/context/signals.h"
#include "platform/log/logger.h"

namespace sedgeway {

namespace {

void WriteJSONLine(Writer& err, const SedgewayError& e) { err.Write(e.ToJSON() + "\n"); }

}  // namespace

void HandleErrorAndExit(RunContext& run, const Error& err) {
  // A run cut short by a signal ends by that signal, quietly; what is still
  // buffered is the rest of the cut output and stays unwritten.
  if (const int sig = err.EndedBySignal()) {
    ExitBySignal(run, sig);
    EndProcess(ExitCodeForSignal(sig));  // reached only from inside the exit path
  }
  // The first caller ends the process; a second one waits in here until it
  // has. The thread already on its way out never calls again.
  EnterExitPath();
  // Output written so far goes out before the error is reported.
  run.out().Flush();
  int code = 0;
  if (const SedgewayError* se = err.AsSedgeway()) {
    code = se->GetExitCode();
    if (run.JSONErrors()) {
      WriteJSONLine(run.err(), *se);
    } else {
      LogEntry()
          .WithField("error_type", se->type())
          .WithField("exit_code", static_cast<int64_t>(code))
          .Error(se->Error());
    }
  } else if (err) {
    code = 1;
    if (run.JSONErrors()) {
      WriteJSONLine(run.err(), SedgewayError(std::string(kAPIError), err.Text(), "", Error(), 1));
    } else {
      LogError(err.Text());
    }
  }
  run.StopPager();
  EndProcess(code);
}

void HandleBrokenPipe(RunContext& run) {
  if (run.PagerStarted()) return;
  run.ClearProgress();
  ExitBySignal(run, kSignalBrokenPipe);
}

void ExitBySignal(RunContext& run, int sig) {
  if (!EnterExitPath()) return;
  run.StopPager();
  EndProcessBySignal(sig);
}

}  // namespace sedgeway
