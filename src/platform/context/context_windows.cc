#include "platform/context/context.h"

#include <windows.h>

#include <atomic>

#include "platform/context/context_internal.h"
#include "platform/context/signals.h"
#include "platform/io/output.h"

namespace sedgeway {

namespace {

std::atomic<Context*> g_watched{nullptr};

// Runs on a thread the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  Context* const ctx = g_watched.load();
  if (ctx == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      DeliverInterrupt(ctx, kSignalInterrupt);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      DeliverInterrupt(ctx, kSignalTerminate);
      // The system ends the process as soon as this returns: wait here
      // instead, so that the run ends on its own path (the system still
      // ends it after its own grace period, five seconds for a close).
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void StartInterruptWatcher(Context* ctx) {
  EnableWriteInterruption();
  g_watched.store(ctx);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace sedgeway
