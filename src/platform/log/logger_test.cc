#include "platform/log/logger.h"

#include <gtest/gtest.h>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogWriter(&err_);
    ASSERT_TRUE(SetLevel("info").ok());
  }
  void TearDown() override {
    SetLogWriter(nullptr);
    ASSERT_TRUE(SetLevel("info").ok());
  }
  // The line without its time pair, which changes from run to run.
  std::string LastLineWithoutTime() const {
    const std::string& t = err_.text();
    const size_t level = t.rfind("level=");
    return level == std::string::npos ? t : t.substr(level);
  }
  StringWriter err_;
};

TEST_F(LoggerTest, LineLayoutSortsFieldsAndQuotesWhereNeeded) {
  std::tm tm = {};
  tm.tm_year = 125;
  tm.tm_mon = 0;
  tm.tm_mday = 15;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(mktime(&tm));
  EXPECT_EQ(FormatLogLine(when, LogLevel::kError, "AUTH_ERROR: API token is required",
                          {{"exit_code", "4"}, {"error_type", "AUTH_ERROR"}}),
            "time=\"2025-01-15 14:30:05\" level=error msg=\"AUTH_ERROR: API token is required\" "
            "error_type=AUTH_ERROR exit_code=4");
  EXPECT_EQ(FormatLogLine(when, LogLevel::kWarning, "", {}),
            "time=\"2025-01-15 14:30:05\" level=warning");
  // Passwords of addresses quoted by the message or a value are redacted.
  EXPECT_EQ(FormatLogLine(
                when, LogLevel::kDebug, "retry via http://u:pw1@proxy:3128",
                {{"error", "Post \"https://v:pw2@host/api\": Unsupported proxy 'x://w:pw3@p'"}}),
            "time=\"2025-01-15 14:30:05\" level=debug msg=\"retry via http://u:xxxxx@proxy:3128\" "
            "error=\"Post \\\"https://v:xxxxx@host/api\\\": Unsupported proxy 'x://w:xxxxx@p'\"");
}

TEST_F(LoggerTest, ValueQuoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"AUTH_ERROR", "AUTH_ERROR"},
      {"a-b.c/d@e^f+g_h", "a-b.c/d@e^f+g_h"},
      {"", ""},
      {"two words", "\"two words\""},
      {"line\nbreak\t\"q\"\\", "\"line\\nbreak\\t\\\"q\\\"\\\\\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    AppendLogValue(&out, in);
    EXPECT_EQ(out, want) << in;
  }
}

TEST_F(LoggerTest, ThresholdFiltersLinesAndLevelNamesAreCaseInsensitive) {
  Warn("--fields is only supported with json/json-pretty output, ignoring");
  EXPECT_EQ(LastLineWithoutTime(),
            "level=warning msg=\"--fields is only supported with json/json-pretty output, "
            "ignoring\"\n");
  err_.clear();
  ASSERT_TRUE(SetLevel("ERROR").ok());
  Warn("hidden");
  LogEntry().WithField("k", "v").Debug("hidden");
  EXPECT_EQ(err_.text(), "");
  LogError("shown");
  EXPECT_EQ(LastLineWithoutTime(), "level=error msg=shown\n");

  ASSERT_TRUE(SetLevel("Warning").ok());
  EXPECT_TRUE(LevelEnabled(LogLevel::kWarning));
  EXPECT_FALSE(LevelEnabled(LogLevel::kInfo));
  const Error bad = SetLevel("VERBOSE");
  EXPECT_EQ(bad.Text(), "not a valid log level: \"verbose\"");
  EXPECT_TRUE(LevelEnabled(LogLevel::kWarning));
  EXPECT_FALSE(LevelEnabled(LogLevel::kInfo));
}

TEST_F(LoggerTest, DebugLineCarriesTypedFields) {
  ASSERT_TRUE(SetLevel("debug").ok());
  LogEntry()
      .WithField("attempt", 2)
      .WithField("delay", std::chrono::milliseconds(1500))
      .WithField("max_retries", int64_t{3})
      .Debug("Retrying request after transient failure");
  EXPECT_EQ(LastLineWithoutTime(),
            "level=debug msg=\"Retrying request after transient failure\" attempt=2 delay=1.5s "
            "max_retries=3\n");
}

}  // namespace
}  // namespace sedgeway
