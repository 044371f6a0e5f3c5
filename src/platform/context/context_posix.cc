#include "platform/context/context.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/context/context_internal.h"
#include "platform/io/output.h"

namespace sedgeway {

void StartInterruptWatcher(Context* ctx) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  EnableWriteInterruption();
  std::thread([ctx, set] {
    int sig = 0;
    // Keep waiting after the first signal so that later ones are swallowed
    // instead of falling back to their default action.
    for (;;) {
      if (sigwait(&set, &sig) != 0) continue;
      DeliverInterrupt(ctx, sig);
    }
  }).detach();
}

}  // namespace sedgeway
