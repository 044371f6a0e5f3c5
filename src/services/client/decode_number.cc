#include "services/client/decode_number.h"
#include "base/format/integer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace sedgeway {
namespace decode_internal {
namespace {

size_t SkipDigits(std::string_view t, size_t i) {
  while (i < t.size() && IsDigit(t[i])) ++i;
  return i;
}

// Whether a JSON number that no double holds lies above the largest double
// rather than below the smallest. Its value is 0.d... × 10^(point + exp), with
// d the first digit that is not zero.
bool AboveRange(std::string_view t) {
  size_t i = t.starts_with('-') ? 1 : 0;
  int64_t point = 0;
  bool nonzero = false;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    nonzero = nonzero || t[i] != '0';
    if (nonzero) ++point;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]) && !nonzero; ++i) {
      if (t[i] == '0') {
        --point;
      } else {
        nonzero = true;
      }
    }
    i = SkipDigits(t, i);
  }
  int64_t exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    // Any exponent beyond a trillion says as much as a trillion.
    constexpr int64_t kCap = 1'000'000'000'000;
    for (; i < t.size() && IsDigit(t[i]); ++i) exp = std::min(exp * 10 + (t[i] - '0'), kCap);
    if (negative) exp = -exp;
  }
  return point + exp > 0;
}

}  // namespace

size_t NumberTokenLength(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '-' || s[i] == '+' || s[i] == '.' ||
                          s[i] == 'e' || s[i] == 'E')) {
    ++i;
  }
  return i;
}

bool IsJSONNumber(std::string_view t) {
  size_t i = t.starts_with('-') ? 1 : 0;
  if (i == t.size() || !IsDigit(t[i])) return false;
  i = t[i] == '0' ? i + 1 : SkipDigits(t, i);
  if (i < t.size() && t[i] == '.') {
    if (++i == t.size() || !IsDigit(t[i])) return false;
    i = SkipDigits(t, i);
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (i == t.size() || !IsDigit(t[i])) return false;
    i = SkipDigits(t, i);
  }
  return i == t.size();
}

bool HasLongMantissa(std::string_view t) {
  size_t i = t.starts_with('-') ? 1 : 0;
  // Leading zeros and the point do not count, as in the parser.
  while (i < t.size() && (t[i] == '0' || t[i] == '.')) ++i;
  size_t n = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) ++n;
  // The parser's slow path starts above 19 characters; a margin costs nothing.
  return n > 17;
}

bool NearestDouble(std::string_view token, double* out) {
  if (!IsJSONNumber(token)) return false;
  const char* last = token.data() + token.size();
  const auto res = std::from_chars(token.data(), last, *out);
  if (res.ptr != last) return false;
  if (res.ec == std::errc()) return true;
  if (res.ec != std::errc::result_out_of_range || AboveRange(token)) return false;
  *out = token.starts_with('-') ? -0.0 : 0.0;
  return true;
}

std::string NumberForError(std::string_view token) {
  constexpr size_t kShown = 40;
  if (token.size() <= kShown) return std::string(token);
  return std::string(token.substr(0, kShown - 8)) + "... (" + std::to_string(token.size()) +
         " characters)";
}

}  // namespace decode_internal
}  // namespace sedgeway
