/*
 * Calls HandleErrorAndExit in death-test child processes and checks the exit code and standard
 * error for no error, typed errors and plain ones. Each statement builds its own DescriptorRun, so
 * JSON errors switched on in one do not carry over to the next.
 */
#include "cli/run/exit.h"

#include <gtest/gtest.h>

#include "cli/run/exit_test_support.h"

namespace sedgeway {
namespace {

TEST(ExitPathTest, NoErrorExitsZeroSilently) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        HandleErrorAndExit(d.run, Error());
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The pattern asks for a literal backslash followed by n: line breaks in the message are escaped,
// which keeps the log entry on one line.
TEST(ExitPathTest, TextModeWritesLogLine) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        HandleErrorAndExit(d.run, NewValidationError("count must be at least 1",
                                                     Error::Plain("provided count: 0")));
      },
      ::testing::ExitedWithCode(6),
      "level=error msg=\"VALIDATION_ERROR: count must be at least 1\\\\nSuggestion: Please "
      "check the command usage with --help\\\\nCaused by: provided count: 0\" "
      "error_type=VALIDATION_ERROR exit_code=6\n$");
}

TEST(ExitPathTest, JSONModeWritesJSONLine) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        d.run.SetJSONErrors();
        HandleErrorAndExit(d.run, NewAuthError("API token is required"));
      },
      ::testing::ExitedWithCode(4),
      "^\\{\"error\":\\{\"type\":\"AUTH_ERROR\".*\"exit_code\":4\\}\\}\n$");
}

TEST(ExitPathTest, PlainErrorBecomesAPIErrorWithCodeOne) {
  EXPECT_EXIT(
      {
        DescriptorRun d;
        d.run.SetJSONErrors();
        HandleErrorAndExit(d.run, Error::Plain("unknown flag: --foo"));
      },
      ::testing::ExitedWithCode(1),
      "^\\{\"error\":\\{\"type\":\"API_ERROR\",\"message\":\"unknown flag: --foo\","
      "\"exit_code\":1\\}\\}\n$");
  // In text mode the plain message is logged without error_type or exit_code; the API_ERROR
  // wrapper is used for JSON only.
  EXPECT_EXIT(
      {
        DescriptorRun d;
        HandleErrorAndExit(d.run, Error::Plain("bad"));
      },
      ::testing::ExitedWithCode(1), "level=error msg=bad\n$");
}

}  // namespace
}  // namespace sedgeway
