#include "services/validation/validation.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/format/calendar.h"
#include "base/format/integer.h"
#include "base/format/text.h"
#include "services/validation/output_formats.h"

namespace sedgeway {

namespace {

constexpr char kTimeFormatCause[] =
    "time format must be one of: relative (24h, 1d, 30m), absolute (2006-01-02 15:04:05), or "
    "time only (15:04, 3:04 PM)";

// Relative times ("24h"), dates with an optional time, and times alone. No
// ranges are checked here; the calendar layouts below do that for what they
// accept.
const RE2& TimeGrammar() {
  static const RE2* const re =
      new RE2(R"(^(\d+[dhm]|(\d{4}-\d{2}-\d{2}(\s+\d{1,2}:\d{2}(:\d{2})?(\s*(AM|PM))?)?)|)"
              R"((\d{1,2}:\d{2}(:\d{2})?(\s*(AM|PM))?))$)");
  return *re;
}

// The calendar layouts of Go's time.Parse that --start and --end accept: a
// date with an optional time, or a time alone. On a match, *out holds what
// was read and *has_date whether the layout carries a date.
bool ParseCalendarLayout(std::string_view s, ParsedTime* out, bool* has_date) {
  using F = TimeField;
  static constexpr TimeLayoutItem kDate[] = {
      {F::kYear}, {F::kLiteral, "-"}, {F::kMonth}, {F::kLiteral, "-"}, {F::kDay}};
  static constexpr TimeLayoutItem kDateMinute[] = {
      {F::kYear},         {F::kLiteral, "-"}, {F::kMonth},        {F::kLiteral, "-"}, {F::kDay},
      {F::kLiteral, " "}, {F::kHour},         {F::kLiteral, ":"}, {F::kMinute}};
  static constexpr TimeLayoutItem kDateSecond[] = {
      {F::kYear},   {F::kLiteral, "-"}, {F::kMonth}, {F::kLiteral, "-"},
      {F::kDay},    {F::kLiteral, " "}, {F::kHour},  {F::kLiteral, ":"},
      {F::kMinute}, {F::kLiteral, ":"}, {F::kSecond}};
  static constexpr TimeLayoutItem kMinute[] = {{F::kHour}, {F::kLiteral, ":"}, {F::kMinute}};
  static constexpr TimeLayoutItem kSecond[] = {
      {F::kHour}, {F::kLiteral, ":"}, {F::kMinute}, {F::kLiteral, ":"}, {F::kSecond}};
  static constexpr TimeLayoutItem kMinuteAmPm[] = {
      {F::kHour12}, {F::kLiteral, ":"}, {F::kMinute}, {F::kLiteral, " "}, {F::kAmPm}};
  static constexpr TimeLayoutItem kSecondAmPm[] = {
      {F::kHour12}, {F::kLiteral, ":"}, {F::kMinute}, {F::kLiteral, ":"},
      {F::kSecond}, {F::kLiteral, " "}, {F::kAmPm}};
  static constexpr TimeLayout kLayouts[] = {
      TimeLayout(kDate),   TimeLayout(kDateMinute), TimeLayout(kDateSecond), TimeLayout(kMinute),
      TimeLayout(kSecond), TimeLayout(kMinuteAmPm), TimeLayout(kSecondAmPm)};
  for (size_t i = 0; i < std::size(kLayouts); ++i) {
    if (ParseTimeLayout(s, kLayouts[i], out)) {
      *has_date = i < 3;
      return true;
    }
  }
  return false;
}

bool MatchesCalendarLayout(std::string_view s) {
  ParsedTime unused;
  bool has_date = false;
  return ParseCalendarLayout(s, &unused, &has_date);
}

// The forms of the grammar that no layout takes ("2024-01-15 2:30 PM",
// "2:30PM"), read field by field; false when a field is out of its range.
bool ParseGrammarTime(std::string_view s, ParsedTime* out, bool* has_date) {
  static const RE2* const re =
      new RE2(R"(^(?:(\d{4})-(\d{2})-(\d{2})\s+)?(\d{1,2}):(\d{2})(?::(\d{2}))?\s*(AM|PM)?$)");
  // A group that takes no part in the match reads as "".
  std::string year, month, day, hour, minute, second, am_pm;
  if (!RE2::FullMatch(s, *re, &year, &month, &day, &hour, &minute, &second, &am_pm)) return false;
  ParsedTime t;
  *has_date = !year.empty();
  if (*has_date) {
    t.year = static_cast<int>(*ParseInt64(year));
    t.month = static_cast<int>(*ParseInt64(month));
    t.day = static_cast<int>(*ParseInt64(day));
    if (!IsCalendarDate(t.year, t.month, t.day)) return false;
  }
  t.hour = static_cast<int>(*ParseInt64(hour));
  t.minute = static_cast<int>(*ParseInt64(minute));
  t.second = second.empty() ? 0 : static_cast<int>(*ParseInt64(second));
  if (t.minute > 59 || t.second > 59) return false;
  if (!am_pm.empty()) {
    if (t.hour < 1 || t.hour > 12) return false;
    t.hour = t.hour % 12 + (am_pm == "PM" ? 12 : 0);
  } else if (t.hour > 23) {
    return false;
  }
  *out = t;
  return true;
}

// The word the program's own help suggests for "until now" ("--end NOW"),
// in any letter case. It is sent as typed; the service reads it.
bool IsNow(std::string_view s) { return ToLowerASCII(s) == "now"; }

Error ValidateName(std::string_view value, const std::vector<std::string>& valid,
                   std::string_view what, std::string_view list_name) {
  if (value.empty()) return Error();
  for (const std::string& name : valid) {
    if (name == value) return Error();
  }
  return NewValidationError(
      "invalid " + std::string(what) + ": " + std::string(value),
      Error::Plain("valid " + std::string(list_name) + ": " + Join(valid, ", ")));
}

// The shared rules of column and field lists; `what` is "column" or "field".
Error ValidateNameList(std::string_view list, std::string_view what) {
  if (list.empty()) return Error();
  const std::string noun(what);
  for (const std::string_view raw : Split(list, ',')) {
    const std::string_view piece = TrimSpace(raw);
    if (piece.empty()) return NewValidationError(noun + " names cannot be empty");
    if (Error err = ValidateNoControlChars(piece, noun + " name")) return err;
    if (piece.find("../") != std::string_view::npos ||
        piece.find("..\\") != std::string_view::npos || piece.starts_with('/') ||
        piece.starts_with('\\')) {
      return NewValidationError(
          noun + " name contains invalid path characters: " + std::string(piece),
          Error::Plain(noun + " names must not contain path traversal sequences"));
    }
  }
  return Error();
}

// A relative time's parts: "<integer><d|h|m|s>" with an optional sign and no
// negative values; a plain error otherwise.
Error SplitRelativeTime(std::string_view text, int64_t* value, int64_t* unit_ns) {
  if (text.size() <= 1) return Error::Plain("invalid relative time format");
  const std::optional<int64_t> parsed = ParseInt64(text.substr(0, text.size() - 1));
  if (!parsed) return Error::Plain("invalid numeric value in relative time");
  if (*parsed < 0) return Error::Plain("negative values not allowed in relative time");
  *value = *parsed;
  switch (text.back()) {
    case 'd':
      *unit_ns = int64_t{24} * 3600 * 1000000000;
      return Error();
    case 'h':
      *unit_ns = int64_t{3600} * 1000000000;
      return Error();
    case 'm':
      *unit_ns = int64_t{60} * 1000000000;
      return Error();
    case 's':
      *unit_ns = 1000000000;
      return Error();
    default:
      return Error::Plain("invalid time unit: " + std::string(1, text.back()));
  }
}

// The earliest time a relative one resolves to: year 1 of the calendar,
// far before any log and far from overflow.
constexpr int64_t kMinResolvedMs = -int64_t{62135596800} * 1000;

}  // namespace

ValidationLimits DefaultLimits() {
  ValidationLimits c;
  c.ValidPriorities = {"high", "low"};
  c.ValidModes = {"head", "tail"};
  return c;
}

Error ParseRelativeTime(std::string_view text, std::chrono::nanoseconds* out) {
  int64_t value = 0, unit_ns = 0;
  if (Error err = SplitRelativeTime(text, &value, &unit_ns)) return err;
  // Only acceptance matters to callers; a product too large wraps around
  // instead of being undefined.
  *out = std::chrono::nanoseconds(
      static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(unit_ns)));
  return Error();
}

Error ResolveTime(std::string_view text, int64_t now_ms, int64_t* unix_ms) {
  const std::string_view t = TrimSpace(text);
  if (IsNow(t)) {
    *unix_ms = now_ms;
    return Error();
  }
  int64_t value = 0, unit_ns = 0;
  if (SplitRelativeTime(t, &value, &unit_ns).ok()) {
    const int64_t unit_ms = unit_ns / 1000000;
    if (value > (now_ms - kMinResolvedMs) / unit_ms) {
      return Error::Plain("relative time too far back: " + std::string(t));
    }
    *unix_ms = now_ms - value * unit_ms;
    return Error();
  }
  ParsedTime parsed;
  bool has_date = false;
  if (!ParseCalendarLayout(t, &parsed, &has_date) && !ParseGrammarTime(t, &parsed, &has_date)) {
    return Error::Plain("invalid time format: " + std::string(t));
  }
  // A time alone is a time of today, in UTC as the service reads it.
  const int64_t seconds = parsed.UnixSeconds();
  const int64_t ms = seconds * 1000 + parsed.nanos / 1000000;
  if (has_date) {
    *unix_ms = ms;
  } else {
    constexpr int64_t kDayMs = int64_t{86400} * 1000;
    const int64_t day_start = now_ms - ((now_ms % kDayMs) + kDayMs) % kDayMs;
    const int64_t since_midnight = ms - DaysSinceUnixEpoch(0, 1, 1) * kDayMs;
    *unix_ms = day_start + since_midnight;
  }
  return Error();
}

Error ResolveRange(std::string_view start, std::string_view end, int64_t now_ms, int64_t* start_ms,
                   int64_t* end_ms) {
  int64_t from = 0, to = 0;
  if (Error err = ResolveTime(start, now_ms, &from)) {
    return NewValidationError("cannot place --start " + GoQuote(start) + " in time", err);
  }
  if (end.empty()) {
    // ResolveTime places nothing beyond year 9999: no overflow.
    to = std::min(from + kOpenRangeMs, now_ms);
  } else if (Error err = ResolveTime(end, now_ms, &to)) {
    return NewValidationError("cannot place --end " + GoQuote(end) + " in time", err);
  }
  *start_ms = from;
  *end_ms = to;
  return Error();
}

Error ValidateTimeFormat(std::string_view value) {
  if (value.empty()) return Error();
  const std::string_view trimmed = TrimSpace(value);
  std::chrono::nanoseconds unused{};
  // The grammar last: compiling it costs more than the rest of a short run,
  // and the common forms ("1h", "now", a date) are settled without it.
  if (IsNow(trimmed) || ParseRelativeTime(trimmed, &unused).ok() ||
      MatchesCalendarLayout(trimmed) || RE2::FullMatch(trimmed, TimeGrammar())) {
    return Error();
  }
  return NewValidationError("invalid time format: " + std::string(trimmed),
                            Error::Plain(kTimeFormatCause));
}

Error ValidateCount(int64_t count, int64_t max) {
  const Error cause = Error::Plain("provided count: " + std::to_string(count));
  if (count < 1) return NewValidationError("count must be at least 1", cause);
  if (count > max) {
    return NewValidationError("count cannot exceed " + std::to_string(max), cause);
  }
  return Error();
}

Error ValidateBuckets(int64_t buckets, int64_t max) {
  const Error cause = Error::Plain("provided buckets: " + std::to_string(buckets));
  if (buckets < 1) return NewValidationError("buckets must be at least 1", cause);
  if (buckets > max) {
    return NewValidationError("buckets cannot exceed " + std::to_string(max), cause);
  }
  return Error();
}

Error ValidateOutput(std::string_view output, const std::vector<std::string>& valid) {
  return ValidateName(output, valid, "output format", "formats");
}

Error ValidatePriority(std::string_view priority, const std::vector<std::string>& valid) {
  return ValidateName(priority, valid, "priority", "priorities");
}

Error ValidateMode(std::string_view mode, const std::vector<std::string>& valid) {
  return ValidateName(mode, valid, "mode", "modes");
}

Error ValidateNoControlChars(std::string_view value, std::string_view name) {
  for (size_t i = 0; i < value.size();) {
    int size = 1;
    const char32_t r = DecodeRune(value.substr(i), &size);
    // Tab, line feed and carriage return are allowed; an invalid byte decodes
    // to U+FFFD and is allowed too.
    if (r <= 0x08 || r == 0x0B || r == 0x0C || (r >= 0x0E && r <= 0x1F) || r == 0x7F) {
      return NewValidationError(
          std::string(name) + " contains invalid control character at position " +
              std::to_string(i),
          Error::Plain("control characters (except tab, newline, CR) are not allowed"));
    }
    i += static_cast<size_t>(size);
  }
  return Error();
}

Error ValidateColumns(std::string_view columns) { return ValidateNameList(columns, "column"); }

Error ValidateFields(std::string_view fields) { return ValidateNameList(fields, "field"); }

Error ValidateQuerySyntax(std::string_view query) {
  if (query.empty()) return Error();
  const size_t length = TrimSpace(query).size();
  if (length > kMaxFilterLength) {
    return NewValidationError(
        "query is too long (maximum " + std::to_string(kMaxFilterLength) + " characters)",
        Error::Plain("query length: " + std::to_string(length)));
  }
  return Error();
}

Error ValidateRequiredField(std::string_view name, std::string_view value) {
  if (TrimSpace(value).empty()) return NewValidationError(std::string(name) + " is required");
  return Error();
}

Error ValidateQueryParams(const ValidationLimits& limits, const ValidationParams& params) {
  if (Error err = ValidateTimeFormat(params.StartTime)) return err;
  if (Error err = ValidateTimeFormat(params.EndTime)) return err;
  if (params.CheckCount) {
    if (Error err = ValidateCount(params.Count, limits.MaxCount)) return err;
  }
  if (params.CheckBuckets) {
    if (Error err = ValidateBuckets(params.Buckets, limits.MaxBuckets)) return err;
  }
  if (Error err = ValidateMode(params.Mode, limits.ValidModes)) return err;
  if (Error err = ValidateColumns(params.Columns)) return err;
  if (Error err = ValidateOutput(params.Output, AcceptedOutputNames(params.Command))) return err;
  if (Error err = ValidatePriority(params.Priority, limits.ValidPriorities)) return err;
  if (Error err = ValidateNoControlChars(params.Filter, "filter")) return err;
  if (Error err = ValidateQuerySyntax(params.Filter)) return err;
  // A live tail's line count reads as a count to the user.
  if (params.CheckLines) {
    if (Error err = ValidateCount(params.Lines, limits.MaxLines)) return err;
  }
  return Error();
}

}  // namespace sedgeway
