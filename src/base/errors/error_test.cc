#include "base/errors/error.h"

#include <gtest/gtest.h>

namespace sedgeway {
namespace {

TEST(SedgewayErrorTest, TextHasSuggestionAndCauseLines) {
  const SedgewayError e =
      NewValidationError("count must be at least 1", Error::Plain("provided count: 0"));
  EXPECT_EQ(e.Error(),
            "VALIDATION_ERROR: count must be at least 1\n"
            "Suggestion: Please check the command usage with --help\n"
            "Caused by: provided count: 0");
  EXPECT_EQ(e.ToJSON(),
            R"({"error":{"type":"VALIDATION_ERROR","message":"count must be at least 1",)"
            R"("suggestion":"Please check the command usage with --help","exit_code":6}})");
}

TEST(SedgewayErrorTest, EmptySuggestionIsLeftOut) {
  const SedgewayError e("API_ERROR", "a <b> & c", "", Error(), 0);
  EXPECT_EQ(e.Error(), "API_ERROR: a <b> & c");
  EXPECT_EQ(e.ToJSON(),
            R"({"error":{"type":"API_ERROR","message":"a \u003cb\u003e \u0026 c","exit_code":1}})");
}

TEST(SedgewayErrorTest, JSONShowsNoPasswordOfAnAddress) {
  const SedgewayError e("API_ERROR", "refused by https://u:s3cret@host/x", "", Error(), 0);
  EXPECT_EQ(
      e.ToJSON(),
      R"({"error":{"type":"API_ERROR","message":"refused by https://u:xxxxx@host/x","exit_code":1}})");
}

TEST(SedgewayErrorTest, ConstructorsSetKindCodeAndSuggestion) {
  struct Case {
    SedgewayError error;
    const char* type;
    int code;
    const char* suggestion;
  };
  const Case cases[] = {
      {NewAPIError("m"), "API_ERROR", 1,
       "Please check your query syntax and try again. Use --verbose for more details"},
      {NewAuthError("m"), "AUTH_ERROR", 4,
       "Please check your API token. You can find API tokens at https://app.scalyr.com/keys"},
      {NewConfigError("m"), "CONFIG_ERROR", 5, "Check your configuration file syntax"},
      {NewContextError("m", Error::Canceled()), "CONTEXT_ERROR", 1,
       "Operation was cancelled by user (Ctrl+C)"},
      {NewContextError("m", Error::CanceledBySignal(2)), "CONTEXT_ERROR", 1,
       "Operation was cancelled by user (Ctrl+C)"},
      {NewContextError("m", Error::CanceledBySignal(15)), "CONTEXT_ERROR", 1,
       "Operation was cancelled by a termination signal (SIGTERM)"},
      {NewContextError("m", Error::CanceledBySignal(1)), "CONTEXT_ERROR", 1,
       "Operation was cancelled because its terminal closed (SIGHUP)"},
      {NewContextError("m", Error::DeadlineExceeded()), "CONTEXT_ERROR", 1,
       "Operation timed out. Try increasing the timeout with --timeout flag"},
      {NewContextError("m", Error::Plain("context canceled")), "CONTEXT_ERROR", 1,
       "Operation was cancelled or timed out"},
      {NewNetworkError("m"), "NETWORK_ERROR", 3,
       "Check your internet connection and server URL. Use --verbose for more details"},
      {NewParseError("m"), "PARSE_ERROR", 1, "Check the response format or try again later"},
      {NewResourceError("m"), "RESOURCE_ERROR", 1,
       "Try again when fewer programs compete for the system's resources"},
      {NewUsageError("m"), "USAGE_ERROR", 2, "Use --help to see available commands and options"},
      {NewValidationError("m"), "VALIDATION_ERROR", 6,
       "Please check the command usage with --help"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.type(), c.type);
    EXPECT_EQ(c.error.GetExitCode(), c.code) << c.type;
    EXPECT_EQ(c.error.suggestion(), c.suggestion) << c.type;
    EXPECT_TRUE(c.error.HasKindSuggestion()) << c.type;
  }
  // The cause a CONTEXT_ERROR's suggestion was chosen by travels with it.
  const std::pair<Error, ErrorCause> causes[] = {
      {Error::Canceled(), ErrorCause::kInterrupt},
      {Error::CanceledBySignal(15), ErrorCause::kTermination},
      {Error::CanceledBySignal(1), ErrorCause::kHangup},
      {Error::DeadlineExceeded(), ErrorCause::kTimeout},
      {Error::Plain("context canceled"), ErrorCause::kAny},
  };
  for (const auto& [cause, why] : causes) {
    EXPECT_EQ(NewContextError("m", cause).why(), why) << cause.Text();
  }
  // A suggestion given by hand is the error's own, whatever it says.
  EXPECT_FALSE(SedgewayError("API_ERROR", "m", NewAPIError("m").suggestion(), Error(), 1)
                   .HasKindSuggestion());
}

TEST(SedgewayErrorTest, ZeroExitCodeFallsBackToKind) {
  const std::pair<const char*, int> cases[] = {
      {"AUTH_ERROR", 4},  {"CONFIG_ERROR", 5}, {"NETWORK_ERROR", 3}, {"VALIDATION_ERROR", 6},
      {"PARSE_ERROR", 1}, {"API_ERROR", 1},    {"CONTEXT_ERROR", 1}, {"SOMETHING", 1},
  };
  for (const auto& [type, code] : cases) {
    EXPECT_EQ(SedgewayError(type, "m", "", Error(), 0).GetExitCode(), code) << type;
  }
}

TEST(ErrorTest, ContextErrorsAreRecognisedByIdentityNotText) {
  EXPECT_TRUE(Error::Canceled().IsCanceled());
  EXPECT_TRUE(Error::DeadlineExceeded().IsDeadlineExceeded());
  EXPECT_FALSE(Error::Plain("context canceled").IsCanceled());
  EXPECT_EQ(Error::Canceled().Text(), "context canceled");
  EXPECT_EQ(Error::DeadlineExceeded().Text(), "context deadline exceeded");
  EXPECT_TRUE(Error().ok());
  EXPECT_EQ(Error(NewAPIError("x")).AsSedgeway()->message(), "x");
  EXPECT_EQ(Error::Plain("x").AsSedgeway(), nullptr);
  EXPECT_EQ(Error::Signal(2).EndedBySignal(), 2);
  EXPECT_EQ(Error::Plain("ended by signal 2").EndedBySignal(), 0);
  EXPECT_EQ(Error::Canceled().EndedBySignal(), 0);
  EXPECT_TRUE(Error::CanceledBySignal(15).IsCanceled());
  EXPECT_EQ(Error::CanceledBySignal(15).CancelSignal(), 15);
  EXPECT_EQ(Error::CanceledBySignal(15).Text(), "context canceled");
  EXPECT_EQ(Error::CanceledBySignal(15).EndedBySignal(), 0);
  EXPECT_EQ(Error::Canceled().CancelSignal(), 0);
  EXPECT_EQ(Error::Signal(15).CancelSignal(), 0);
}

}  // namespace
}  // namespace sedgeway
