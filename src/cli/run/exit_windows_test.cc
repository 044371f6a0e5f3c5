#include <gtest/gtest.h>
#include <windows.h>

#include "cli/run/exit.h"
#include "cli/run/exit_test_support.h"
#include "platform/context/signals.h"

namespace sedgeway {
namespace {

// Windows has no death by a signal: an interrupted run ends with the status
// Windows gives a process ended by Ctrl+C, any other signal with the status
// a POSIX shell would show.
TEST(ExitBySignalTest, SignalErrorEndsWithItsWindowsStatusPrintingNothing) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        d.out.Write("cut short");
        HandleErrorAndExit(d.run, Error::Signal(kSignalInterrupt));
      },
      ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "^$");
  EXPECT_EXIT(
      {
        DescriptorRun d;
        HandleErrorAndExit(d.run, Error::Signal(kSignalBrokenPipe));
      },
      ::testing::ExitedWithCode(141), "^$");
}

}  // namespace
}  // namespace sedgeway
