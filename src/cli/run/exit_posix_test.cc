/*
 * Checks that ending a run with a SIGTERM error kills the process by that signal, leaving standard
 * error empty despite buffered output.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "cli/run/exit.h"
#include "cli/run/exit_test_support.h"

namespace sedgeway {
namespace {

TEST(ExitBySignalTest, SignalErrorEndsByTheSignalPrintingNothing) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        d.out.Write("cut short");
        HandleErrorAndExit(d.run, Error::Signal(SIGTERM));
      },
      ::testing::KilledBySignal(SIGTERM), "^$");
}

}  // namespace
}  // namespace sedgeway
