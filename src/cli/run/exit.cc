#include "cli/run/exit.h"

#include <atomic>
#include <mutex>

#include "platform/context/signals.h"
#include "platform/io/output.h"
#include "platform/log/logger.h"

namespace sedgeway {

namespace {

std::atomic<bool> g_json_errors{false};
std::function<void()>* g_before_exit = nullptr;
std::mutex g_exit_mu;
thread_local bool t_in_exit_path = false;

void RunBeforeExit() {
  if (g_before_exit && *g_before_exit) (*g_before_exit)();
}

void WriteJSONLine(const SedgewayError& e) { Stderr().Write(e.ToJSON() + "\n"); }

}  // namespace

void SetJSONErrors() { g_json_errors.store(true); }

bool JSONErrors() { return g_json_errors.load(); }

void SetBeforeExit(std::function<void()> hook) {
  // Kept for the life of the process; the exit path may run on any thread.
  static std::function<void()> stored;
  stored = std::move(hook);
  g_before_exit = &stored;
}

void HandleErrorAndExit(const Error& err) {
  // A run cut short by a signal ends by that signal, quietly; what is still
  // buffered is the rest of the cut output and stays unwritten.
  if (const int sig = err.EndedBySignal()) {
    ExitBySignal(sig);
    EndProcess(ExitCodeForSignal(sig));  // reached only from inside the exit path
  }
  // The first caller ends the process; a second one (the tail worker racing
  // the main thread) waits here until it has.
  g_exit_mu.lock();
  t_in_exit_path = true;
  // Output written so far goes out before the error is reported.
  Stdout().Flush();
  int code = 0;
  if (const SedgewayError* se = err.AsSedgeway()) {
    code = se->GetExitCode();
    if (JSONErrors()) {
      WriteJSONLine(*se);
    } else {
      LogEntry()
          .WithField("error_type", se->type())
          .WithField("exit_code", static_cast<int64_t>(code))
          .Error(se->Error());
    }
  } else if (err) {
    code = 1;
    if (JSONErrors()) {
      WriteJSONLine(SedgewayError(std::string(kAPIError), err.Text(), "", Error(), 1));
    } else {
      LogError(err.Text());
    }
  }
  RunBeforeExit();
  EndProcess(code);
}

void ExitOnBrokenPipe() { ExitBySignal(kSignalBrokenPipe); }

void ExitBySignal(int sig) {
  if (t_in_exit_path) return;
  g_exit_mu.lock();
  t_in_exit_path = true;
  RunBeforeExit();
  EndProcessBySignal(sig);
}

}  // namespace sedgeway
