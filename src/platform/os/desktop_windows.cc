#include <windows.h>

#include "platform/os/desktop.h"

namespace sedgeway {

// Started from the desktop (Explorer), the program gets a console of its own
// that closes as soon as it ends; started from a console window it shares
// that console with the shell there.
bool StartedFromDesktop() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace sedgeway
