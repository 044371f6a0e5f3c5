#include "services/validation/validation.h"

#include <re2/re2.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/format/calendar.h"
#include "base/format/integer.h"
#include "base/format/text.h"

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
// date with an optional time, or a time alone.
bool MatchesCalendarLayout(std::string_view s) {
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
  ParsedTime unused;
  for (const TimeLayout layout :
       {TimeLayout(kDate), TimeLayout(kDateMinute), TimeLayout(kDateSecond), TimeLayout(kMinute),
        TimeLayout(kSecond), TimeLayout(kMinuteAmPm), TimeLayout(kSecondAmPm)}) {
    if (ParseTimeLayout(s, layout, &unused)) return true;
  }
  return false;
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

}  // namespace

ValidationLimits DefaultLimits() {
  ValidationLimits c;
  c.MaxCount = 5000;
  c.MaxBuckets = 5000;
  c.MaxLines = 10000;
  c.ValidOutputs = {"multiline", "singleline",  "compact",    "csv",
                    "json",      "json-pretty", "messageonly"};
  c.ValidPriorities = {"high", "low"};
  c.ValidModes = {"head", "tail"};
  return c;
}

Error ParseRelativeTime(std::string_view text, std::chrono::nanoseconds* out) {
  if (text.size() <= 1) return Error::Plain("invalid relative time format");
  const std::optional<int64_t> parsed = ParseInt64(text.substr(0, text.size() - 1));
  if (!parsed) return Error::Plain("invalid numeric value in relative time");
  const int64_t value = *parsed;
  if (value < 0) return Error::Plain("negative values not allowed in relative time");
  int64_t unit_ns = 0;
  switch (text.back()) {
    case 'd':
      unit_ns = int64_t{24} * 3600 * 1000000000;
      break;
    case 'h':
      unit_ns = int64_t{3600} * 1000000000;
      break;
    case 'm':
      unit_ns = int64_t{60} * 1000000000;
      break;
    case 's':
      unit_ns = 1000000000;
      break;
    default:
      return Error::Plain("invalid time unit: " + std::string(1, text.back()));
  }
  // Only acceptance matters to callers; a product too large wraps around
  // instead of being undefined.
  *out = std::chrono::nanoseconds(
      static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(unit_ns)));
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
  if (length > 10000) {
    return NewValidationError("query is too long (maximum 10000 characters)",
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
  if (Error err = ValidateOutput(params.Output, limits.ValidOutputs)) return err;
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
