#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/context/context.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The watcher changes the process's signal mask, so it runs in a child process
// of its own.
TEST(InterruptWatcherDeathTest, FirstSignalCancelsLaterOnesAreSwallowed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Context ctx;
        StartInterruptWatcher(&ctx);
        kill(getpid(), SIGINT);
        if (!ctx.Sleep(seconds(10)).IsCanceled()) std::_Exit(2);
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(milliseconds(100));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sedgeway
