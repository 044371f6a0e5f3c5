#ifndef SEDGEWAY_PLATFORM_LOG_LOGGER_H_
#define SEDGEWAY_PLATFORM_LOG_LOGGER_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "platform/io/output.h"

namespace sedgeway {

// The process-wide diagnostic log: key=value lines on standard error.
//
//   time="2025-01-15 14:30:05" level=error msg="..." error_type=AUTH_ERROR exit_code=4
//
// Fields are sorted by key. Each line is written with one write() under a lock,
// so lines of different threads never interleave. The threshold starts at info.
enum class LogLevel { kPanic = 0, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// Sends the lines to `w` from now on (the program points the log at its
// run's error writer, a test at a writer it reads); nullptr sends them back
// to the process's standard error, where they start. `w` must outlive its use.
void SetLogWriter(Writer* w);

// Lower-cases name and sets the threshold ("panic", "fatal", "error", "warn",
// "warning", "info", "debug", "trace"). Any other name leaves the threshold as
// it is and returns a plain error: not a valid log level: "<name>".
Error SetLevel(std::string_view name);
// Whether a line of `level` passes the threshold.
bool LevelEnabled(LogLevel level);

// A pending line: fields to which a message and a level are added when written.
class LogEntry {
 public:
  LogEntry() = default;
  LogEntry&& WithField(std::string key, std::string value) &&;
  LogEntry&& WithField(std::string key, const char* value) &&;
  LogEntry&& WithField(std::string key, int64_t value) &&;
  LogEntry&& WithField(std::string key, int value) &&;
  LogEntry&& WithField(std::string key, std::chrono::nanoseconds value) &&;  // like 1.5s
  LogEntry&& WithField(std::string key, const sedgeway::Error& value) &&;    // its text
  LogEntry& WithField(std::string key, std::string value) &;

  void Debug(std::string_view msg) const;
  void Info(std::string_view msg) const;
  void Warn(std::string_view msg) const;
  void Error(std::string_view msg) const;

 private:
  void Write(LogLevel level, std::string_view msg) const;
  std::vector<std::pair<std::string, std::string>> fields_;
};

inline LogEntry WithField(std::string key, std::string value) {
  return LogEntry().WithField(std::move(key), std::move(value));
}
inline LogEntry WithField(std::string key, int64_t value) {
  return LogEntry().WithField(std::move(key), value);
}
void LogInfo(std::string_view msg);
void Warn(std::string_view msg);
void LogError(std::string_view msg);

// Formats one line (without the final line break) for the given wall-clock
// time; exposed for tests. `time` is rendered in local time. The password of
// any URL in the message or a value is redacted (RedactURLPasswords).
std::string FormatLogLine(std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view msg,
                          std::vector<std::pair<std::string, std::string>> fields);

// Appends a value bare when it is made only of ASCII letters, digits and
// "-./@^+_" (or is empty), otherwise quoted with Go-style escapes.
void AppendLogValue(std::string* out, std::string_view value);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_LOG_LOGGER_H_
