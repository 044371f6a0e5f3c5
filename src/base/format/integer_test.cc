/*
 * Checks the strict decimal reader and its digit tests on both sides of their limits, with an
 * empty optional standing for a refusal.
 */
#include "base/format/integer.h"

#include <gtest/gtest.h>

#include <optional>

namespace sedgeway {
namespace {

// Leading zeros do not count towards the range, so a text longer than the maximum's can still give
// INT64_MAX. Underscores and base prefixes, which ParseGoInt takes, are refused here.
TEST(ParseInt64Test, ReadsWhatStrconvReads) {
  const struct {
    const char* in;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"-0", 0},
      {"007", 7},  // leading zeros
      {"-007", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"00009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},  // one past the top
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt64(c.in), c.want) << '"' << c.in << '"';
}

TEST(IsDigitTest, OnlyASCIIDecimalDigits) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(IsDigit(c));
  // '/' and ':' are the direct neighbours of '0' and '9' in ASCII; 0xd9 begins the two-byte Arabic
  // digit refused above.
  for (const char c : {'/', ':', 'a', ' ', '\0', '\xd9'}) EXPECT_FALSE(IsDigit(c)) << int(c);
  EXPECT_TRUE(IsDigitAt("a1", 1));
  EXPECT_FALSE(IsDigitAt("a1", 0));
  EXPECT_FALSE(IsDigitAt("a1", 2));  // past the end
}

}  // namespace
}  // namespace sedgeway
