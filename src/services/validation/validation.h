#ifndef SEDGEWAY_SERVICES_VALIDATION_VALIDATION_H_
#define SEDGEWAY_SERVICES_VALIDATION_VALIDATION_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"

namespace sedgeway {

// The largest --count, --buckets and --lines the checks let through, and the
// longest filter (in characters). The documents print these numbers.
inline constexpr int64_t kMaxCount = 5000;
inline constexpr int64_t kMaxBuckets = 5000;
inline constexpr int64_t kMaxLines = 10000;
inline constexpr size_t kMaxFilterLength = 10000;

// Limits and name lists of the input checks.
struct ValidationLimits {
  int64_t MaxCount = kMaxCount;
  int64_t MaxBuckets = kMaxBuckets;
  int64_t MaxLines = kMaxLines;
  std::vector<std::string> ValidPriorities;
  std::vector<std::string> ValidModes;
};
ValidationLimits DefaultLimits();

// What a command hands to ValidateQueryParams. Command names the command
// whose --output names (output_formats.h) Output is checked against.
struct ValidationParams {
  std::string Command;
  std::string StartTime, EndTime;
  int64_t Count = 0;
  int64_t Buckets = 0;
  std::string Mode, Columns, Output, Priority, Filter;
  int64_t Lines = 0;
  bool CheckCount = false;
  bool CheckBuckets = false;
  bool CheckLines = false;
};

// Every validator returns none or a VALIDATION_ERROR (exit code 6) with the
// validation suggestion; they keep no state.

// Accepts the empty text; otherwise the text, trimmed of Unicode white space,
// must be a relative time ("24h", "+90s"), a date with an optional time
// ("2024-01-15 14:30:05"), a time alone ("14:30", "2:30 PM"), or the word
// "now" in any letter case. Only decides: callers send the text as typed.
Error ValidateTimeFormat(std::string_view value);
Error ValidateCount(int64_t count, int64_t max);
Error ValidateBuckets(int64_t buckets, int64_t max);
Error ValidateOutput(std::string_view output, const std::vector<std::string>& valid);
Error ValidatePriority(std::string_view priority, const std::vector<std::string>& valid);
Error ValidateMode(std::string_view mode, const std::vector<std::string>& valid);
Error ValidateNoControlChars(std::string_view value, std::string_view name);
Error ValidateColumns(std::string_view columns);
Error ValidateFields(std::string_view fields);
Error ValidateQuerySyntax(std::string_view query);
Error ValidateRequiredField(std::string_view name, std::string_view value);
// Runs the common checks in their fixed order; returns the first failure.
Error ValidateQueryParams(const ValidationLimits& limits, const ValidationParams& params);

// Relative time "<integer><d|h|m|s>" (optional sign, no negative values);
// fails with a plain error. A product beyond 64 bits wraps around.
Error ParseRelativeTime(std::string_view text, std::chrono::nanoseconds* out);

// A --start or --end text that ValidateTimeFormat accepts, resolved to Unix
// milliseconds as the service reads it, against `now_ms`: a relative time
// goes back from now, "now" is now, a date without a zone is in UTC, and a
// time alone is that time of now's day in UTC. A plain error for a text it
// cannot place (a relative time reaching before year 1).
Error ResolveTime(std::string_view text, int64_t now_ms, int64_t* unix_ms);

// How long a range with a start and no end lasts: the service returns the
// 24 hours that follow the start.
inline constexpr int64_t kOpenRangeMs = int64_t{24} * 3600 * 1000;

// The range [*start_ms, *end_ms) that the service returns for a --start and
// an --end (texts ValidateTimeFormat accepts), each resolved by ResolveTime
// against `now_ms`. Without an end, it ends kOpenRangeMs after the start, or
// at now when that is sooner. A VALIDATION_ERROR naming the flag for a text
// that cannot be placed. The range may be empty; the caller decides.
Error ResolveRange(std::string_view start, std::string_view end, int64_t now_ms, int64_t* start_ms,
                   int64_t* end_ms);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_VALIDATION_VALIDATION_H_
