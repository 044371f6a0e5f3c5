#include <gtest/gtest.h>
#include <windows.h>

#include "cli/run/exit.h"
#include "platform/context/signals.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

// Windows has no death by a signal: an interrupted run ends with the status
// Windows gives a process ended by Ctrl+C, any other signal with the status
// a POSIX shell would show.
TEST(ExitBySignalTest, SignalErrorEndsWithItsWindowsStatusPrintingNothing) {
  EXPECT_EXIT(
      {
        SetBeforeExit([] { Stderr().Write("hook\n"); });
        Stdout().Write("cut short");
        HandleErrorAndExit(Error::Signal(kSignalInterrupt));
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "^hook\n$");
  EXPECT_EXIT(HandleErrorAndExit(Error::Signal(kSignalBrokenPipe)), ::testing::ExitedWithCode(141),
              "^$");
}

}  // namespace
}  // namespace sedgeway
