/*
 * Turns a message with its fields into one line of key=value pairs and writes it to the set
 * writer, or to standard error when there is none. The level methods and the free functions end in
 * LogEntry::Write, which checks the level first, formats without a lock, and takes g_write_mu for
 * the write. The level is atomic, so that check needs no lock.
 */
#include "platform/log/logger.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/format/go_text.h"
#include "base/format/text.h"
#include "base/format/url.h"
#include "platform/io/output.h"

namespace sedgeway {

namespace {

std::atomic<LogLevel> g_level{LogLevel::kInfo};
std::mutex g_write_mu;
Writer* g_writer = nullptr;  // guarded by g_write_mu; none: standard error

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kPanic:
      return "panic";
    case LogLevel::kFatal:
      return "fatal";
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kTrace:
      return "trace";
  }
  return "unknown";
}

bool IsBareChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '@' || c == '^' || c == '+' || c == '_';
}

void AppendPair(std::string* out, std::string_view key, std::string_view value) {
  if (!out->empty()) out->push_back(' ');
  out->append(key);
  out->push_back('=');
  AppendLogValue(out, value);
}

}  // namespace

// The pointer is kept, not owned: the writer must stay alive until another, or null, is set. Once
// this returns no line is still being written to the old one, as Write holds the same lock.
void SetLogWriter(Writer* w) {
  std::lock_guard<std::mutex> lock(g_write_mu);
  g_writer = w;
}

// Case does not matter: "WARN" and "Warning" both give kWarning. An unknown name leaves the level
// as it was.
Error SetLevel(std::string_view name) {
  const std::string lower = ToLowerASCII(name);
  static constexpr std::pair<std::string_view, LogLevel> kLevels[] = {
      {"panic", LogLevel::kPanic},  {"fatal", LogLevel::kFatal},     {"error", LogLevel::kError},
      {"warn", LogLevel::kWarning}, {"warning", LogLevel::kWarning}, {"info", LogLevel::kInfo},
      {"debug", LogLevel::kDebug},  {"trace", LogLevel::kTrace},
  };
  for (const auto& [level_name, level] : kLevels) {
    if (lower == level_name) {
      g_level.store(level);
      return Error();
    }
  }
  return Error::Plain("not a valid log level: " + GoQuote(lower));
}

// Rests on the order of LogLevel's values: a level passes when it compares no higher than the set
// one.
bool LevelEnabled(LogLevel level) { return level <= g_level.load(); }

void AppendLogValue(std::string* out, std::string_view value) {
  // An empty value counts as bare and leaves "key=". "a/b" stays as it is, while a space, a colon,
  // a quote or a non-ASCII byte sends the whole value through GoQuote.
  if (std::all_of(value.begin(), value.end(), IsBareChar)) {
    out->append(value);
    return;
  }
  out->append(GoQuote(value));
}

std::string FormatLogLine(std::chrono::system_clock::time_point time, LogLevel level,
                          std::string_view msg,
                          std::vector<std::pair<std::string, std::string>> fields) {
  const time_t secs = std::chrono::system_clock::to_time_t(time);
  struct tm local;
  // Fills a struct of the caller's, unlike localtime with its shared one: threads format lines at
  // the same time, outside the lock.
  localtime_r(&secs, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  std::string line;
  AppendPair(&line, "time", stamp);
  AppendPair(&line, "level", LevelName(level));
  // Whatever a line quotes (an error of a library, a proxy or redirect
  // address, an answer) shows no password of a URL.
  if (!msg.empty()) AppendPair(&line, "msg", RedactURLPasswords(msg));
  // Fields added as b, a come out as a, b after the message. Equal keys are all printed, in the
  // order they were added. The sort works on a copy, so the entry keeps its own order.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : fields) AppendPair(&line, key, RedactURLPasswords(value));
  return line;
}

// Returns the same entry, not a new one, so a chain on a temporary must end in its logging call
// within one expression.
LogEntry&& LogEntry::WithField(std::string key, std::string value) && {
  fields_.emplace_back(std::move(key), std::move(value));
  return std::move(*this);
}

// The value must not be null, since a std::string is built from it.
LogEntry&& LogEntry::WithField(std::string key, const char* value) && {
  return std::move(*this).WithField(std::move(key), std::string(value));
}

LogEntry&& LogEntry::WithField(std::string key, int64_t value) && {
  return std::move(*this).WithField(std::move(key), std::to_string(value));
}

LogEntry&& LogEntry::WithField(std::string key, int value) && {
  return std::move(*this).WithField(std::move(key), std::to_string(value));
}

LogEntry&& LogEntry::WithField(std::string key, std::chrono::nanoseconds value) && {
  return std::move(*this).WithField(std::move(key), FormatGoDuration(value));
}

LogEntry&& LogEntry::WithField(std::string key, const sedgeway::Error& value) && {
  return std::move(*this).WithField(std::move(key), value.Text());
}

// Adds to a named entry in place: the field appears on each line logged from it afterwards.
LogEntry& LogEntry::WithField(std::string key, std::string value) & {
  fields_.emplace_back(std::move(key), std::move(value));
  return *this;
}

void LogEntry::Debug(std::string_view msg) const { Write(LogLevel::kDebug, msg); }
void LogEntry::Info(std::string_view msg) const { Write(LogLevel::kInfo, msg); }
void LogEntry::Warn(std::string_view msg) const { Write(LogLevel::kWarning, msg); }
void LogEntry::Error(std::string_view msg) const { Write(LogLevel::kError, msg); }

void LogEntry::Write(LogLevel level, std::string_view msg) const {
  if (!LevelEnabled(level)) return;
  std::string line = FormatLogLine(std::chrono::system_clock::now(), level, msg, fields_);
  // The newline joins the same string, so the whole line goes out in one Write under the lock and
  // lines of several threads do not mix.
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(g_write_mu);
  (g_writer != nullptr ? *g_writer : Stderr()).Write(line);
}

void LogInfo(std::string_view msg) { LogEntry().Info(msg); }
void Warn(std::string_view msg) { LogEntry().Warn(msg); }
void LogError(std::string_view msg) { LogEntry().Error(msg); }

}  // namespace sedgeway
