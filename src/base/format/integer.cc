/*
 * Reads a signed decimal integer digit by digit, with the range checked before each step so that
 * nothing overflows.
 */
#include "base/format/integer.h"

namespace sedgeway {

std::optional<int64_t> ParseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude is gathered unsigned: the minimum's has no positive twin.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (const char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // The same as v * 10 + d > limit, without computing a product that could wrap. With
    // 922337203685477580 gathered, a positive number may still take a 7 but not an 8.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace sedgeway
