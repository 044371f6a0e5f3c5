#include "cli/run/exit.h"

#include <gtest/gtest.h>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

class ExitPathTest : public ::testing::Test {};

TEST_F(ExitPathTest, NoErrorRunsHookAndExitsZeroSilently) {
  EXPECT_EXIT(
      {
        SetBeforeExit([] { Stderr().Write("hook\n"); });
        HandleErrorAndExit(Error());
      },
      ::testing::ExitedWithCode(0), "^hook\n$");
}

TEST_F(ExitPathTest, TextModeWritesLogLineThenHook) {
  EXPECT_EXIT(
      {
        SetBeforeExit([] { Stderr().Write("hook\n"); });
        HandleErrorAndExit(
            NewValidationError("count must be at least 1", Error::Plain("provided count: 0")));
      },
      ::testing::ExitedWithCode(6),
      "level=error msg=\"VALIDATION_ERROR: count must be at least 1\\\\nSuggestion: Please "
      "check the command usage with --help\\\\nCaused by: provided count: 0\" "
      "error_type=VALIDATION_ERROR exit_code=6\nhook\n$");
}

TEST_F(ExitPathTest, JSONModeWritesJSONLine) {
  EXPECT_EXIT(
      {
        SetJSONErrors();
        HandleErrorAndExit(NewAuthError("API token is required"));
      },
      ::testing::ExitedWithCode(4),
      "^\\{\"error\":\\{\"type\":\"AUTH_ERROR\".*\"exit_code\":4\\}\\}\n$");
}

TEST_F(ExitPathTest, PlainErrorBecomesAPIErrorWithCodeOne) {
  EXPECT_EXIT(
      {
        SetJSONErrors();
        HandleErrorAndExit(Error::Plain("unknown flag: --foo"));
      },
      ::testing::ExitedWithCode(1),
      "^\\{\"error\":\\{\"type\":\"API_ERROR\",\"message\":\"unknown flag: --foo\","
      "\"exit_code\":1\\}\\}\n$");
  EXPECT_EXIT(HandleErrorAndExit(Error::Plain("bad")), ::testing::ExitedWithCode(1),
              "level=error msg=bad\n$");
}

}  // namespace
}  // namespace sedgeway
