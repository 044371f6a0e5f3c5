/*
 * Ends the process with an exit code or by a signal, restoring the console first in both cases.
 */
#include "platform/context/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/io/output.h"

namespace sedgeway {

static_assert(kSignalInterrupt == SIGINT && kSignalBrokenPipe == SIGPIPE &&
              kSignalTerminate == SIGTERM && kSignalHangup == SIGHUP);

int ExitCodeForSignal(int sig) { return 128 + sig; }

void EndProcess(int code) {
  RestoreConsole();
  _exit(code);
}

void EndProcessBySignal(int sig) {
  RestoreConsole();
  // A handled, ignored or blocked signal would not end the process, so both states are reset
  // before raise().
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(ExitCodeForSignal(sig));
}

}  // namespace sedgeway
