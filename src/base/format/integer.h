#ifndef SEDGEWAY_BASE_FORMAT_INTEGER_H_
#define SEDGEWAY_BASE_FORMAT_INTEGER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sedgeway {

// An ASCII decimal digit (never a digit of another script).
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Whether s has a decimal digit at index i (false past its end).
constexpr bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && IsDigit(s[i]); }

// A decimal integer with an optional "+" or "-" that fits in 64 bits, as Go's
// strconv.ParseInt(s, 10, 64) reads it: leading zeros allowed, nothing else
// around the digits. Nothing for an empty text, a sign alone, any other
// character, and a value beyond the range.
std::optional<int64_t> ParseInt64(std::string_view s);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_INTEGER_H_
