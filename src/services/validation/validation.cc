#include "services/validation/validation.h"

#include <re2/re2.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/format/calendar.h"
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

// One element of a calendar layout.
enum class Elem {
  kYear,    // four digits
  kMonth,   // two digits, 1..12
  kDay,     // two digits, checked against the month at the end
  kHour,    // one or two digits, 0..23
  kHour12,  // one or two digits, 1..12
  kMinute,  // two digits, 0..59
  kSecond,  // two digits, 0..59, then an optional ".123" or ",123"
  kAmPm,    // "AM" or "PM", capitals only
  kDash,
  kColon,
  kBlank,  // one or more blanks
};

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

void CutBlanks(std::string_view* s) {
  while (!s->empty() && s->front() == ' ') s->remove_prefix(1);
}

// Whether value is a calendar time in the layout, with the matching rules of
// Go's time.Parse: a blank in the layout takes any run of blanks, a seconds
// field may carry a fraction, fields must be in range and the whole text must
// be used.
bool MatchesLayout(std::initializer_list<Elem> layout, std::string_view value) {
  int year = 0, month = -1, day = -1, unused = 0;
  for (const Elem e : layout) {
    switch (e) {
      case Elem::kDash:
      case Elem::kColon: {
        const char want = e == Elem::kDash ? '-' : ':';
        if (value.empty() || value[0] != want) return false;
        value.remove_prefix(1);
        break;
      }
      case Elem::kBlank:
        if (!value.empty() && value[0] != ' ') return false;
        CutBlanks(&value);
        break;
      case Elem::kYear:
        if (value.size() < 4) return false;
        year = 0;
        for (int i = 0; i < 4; i++) {
          if (!IsDigitAt(value, i)) return false;
          year = year * 10 + (value[i] - '0');
        }
        value.remove_prefix(4);
        break;
      case Elem::kMonth:
        if (!TakeTwoDigitNumber(&value, true, &month) || month < 1 || month > 12) return false;
        break;
      case Elem::kDay:
        if (!TakeTwoDigitNumber(&value, true, &day)) return false;
        break;
      case Elem::kHour: {
        int hour = 0;
        if (!TakeTwoDigitNumber(&value, false, &hour) || hour > 23) return false;
        break;
      }
      case Elem::kHour12: {
        int hour = 0;
        if (!TakeTwoDigitNumber(&value, false, &hour) || hour < 1 || hour > 12) return false;
        break;
      }
      case Elem::kMinute:
        if (!TakeTwoDigitNumber(&value, true, &unused) || unused > 59) return false;
        break;
      case Elem::kSecond:
        if (!TakeTwoDigitNumber(&value, true, &unused) || unused > 59) return false;
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigitAt(value, 1)) {
          size_t n = 2;
          while (IsDigitAt(value, n)) n++;
          value.remove_prefix(n);
        }
        break;
      case Elem::kAmPm:
        if (value.size() < 2 || (value.substr(0, 2) != "AM" && value.substr(0, 2) != "PM")) {
          return false;
        }
        value.remove_prefix(2);
        break;
    }
  }
  if (!value.empty()) return false;
  if (month < 0) month = 1;
  if (day < 0) day = 1;
  return IsCalendarDate(year, month, day);
}

bool MatchesCalendarLayout(std::string_view s) {
  using E = Elem;
  return MatchesLayout({E::kYear, E::kDash, E::kMonth, E::kDash, E::kDay}, s) ||
         MatchesLayout({E::kYear, E::kDash, E::kMonth, E::kDash, E::kDay, E::kBlank, E::kHour,
                        E::kColon, E::kMinute},
                       s) ||
         MatchesLayout({E::kYear, E::kDash, E::kMonth, E::kDash, E::kDay, E::kBlank, E::kHour,
                        E::kColon, E::kMinute, E::kColon, E::kSecond},
                       s) ||
         MatchesLayout({E::kHour, E::kColon, E::kMinute}, s) ||
         MatchesLayout({E::kHour, E::kColon, E::kMinute, E::kColon, E::kSecond}, s) ||
         MatchesLayout({E::kHour12, E::kColon, E::kMinute, E::kBlank, E::kAmPm}, s) ||
         MatchesLayout(
             {E::kHour12, E::kColon, E::kMinute, E::kColon, E::kSecond, E::kBlank, E::kAmPm}, s);
}

// The word the program's own help suggests for "until now" ("--end NOW"),
// in any letter case. It is sent as typed; the service reads it.
bool IsNow(std::string_view s) { return ToLowerASCII(s) == "now"; }

// Decimal integer with an optional sign that fits in 64 bits.
bool ParseInt64(std::string_view s, int64_t* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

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
  int64_t value = 0;
  if (!ParseInt64(text.substr(0, text.size() - 1), &value)) {
    return Error::Plain("invalid numeric value in relative time");
  }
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
