#include <gtest/gtest.h>
#include <signal.h>

#include "cli/run/exit.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

TEST(ExitBySignalTest, SignalErrorEndsByTheSignalPrintingNothing) {
  EXPECT_EXIT(
      {
        SetBeforeExit([] { Stderr().Write("hook\n"); });
        Stdout().Write("cut short");
        HandleErrorAndExit(Error::Signal(SIGTERM));
      },
      ::testing::KilledBySignal(SIGTERM), "^hook\n$");
}

}  // namespace
}  // namespace sedgeway
