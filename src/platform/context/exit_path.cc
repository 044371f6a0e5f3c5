#include <mutex>

#include "platform/context/signals.h"

namespace sedgeway {

namespace {

std::mutex g_exit_mu;
thread_local bool t_on_exit_path = false;

}  // namespace

bool EnterExitPath() {
  if (t_on_exit_path) return false;
  // Never unlocked: the holder ends the process.
  g_exit_mu.lock();
  t_on_exit_path = true;
  return true;
}

}  // namespace sedgeway
