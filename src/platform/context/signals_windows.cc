#include "platform/context/signals.h"

#include <windows.h>

#include "platform/io/output.h"

namespace sedgeway {

int ExitCodeForSignal(int sig) {
  return sig == kSignalInterrupt ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 128 + sig;
}

void EndProcess(int code) {
  RestoreConsole();
  // ExitProcess, unlike _exit, takes the full 32-bit code.
  ExitProcess(static_cast<UINT>(code));
}

void EndProcessBySignal(int sig) { EndProcess(ExitCodeForSignal(sig)); }

}  // namespace sedgeway
