/*
 * Pins the values, texts and error messages of the Go-style parsers and formatters with tables of
 * inputs. The output variable of a parser starts with a value that differs from the expected
 * result, so a call that returns true without writing is noticed. The failure tables for durations
 * and integers check afterwards that this starting value has survived. The limits of the 64-bit
 * types appear on both sides, as the last accepted value and the first refused one.
 */
#include "base/format/go_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace sedgeway {
namespace {

using std::chrono::nanoseconds;

// Texts with several parts are sums: "2m3.5s" is 120 seconds plus 3.5, and "-1.5h" negates the
// total of one hour and 1800 seconds.
TEST(GoDurationTest, ParsesValidTexts) {
  const struct {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"30s", 30'000'000'000},
      {"+5s", 5'000'000'000},
      {"-1.5h", -5'400'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"2m3.5s", 123'500'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"100ns", 100},
      {"1us", 1000},
      {"1\xC2\xB5s", 1000},
      {"1\xCE\xBCs", 1000},
      {"15ms", 15'000'000},
      {"0.000000001s", 1},
      // Fraction digits beyond what fits are ignored, not an error.
      {"1.00000000000000000000001s", 1'000'000'000},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    // No case expects -7, so a zero result has to be written and cannot be left over.
    nanoseconds d(-7);
    std::string err;
    EXPECT_TRUE(ParseGoDuration(c.in, &d, &err)) << c.in << ": " << err;
    EXPECT_EQ(d.count(), c.want) << c.in;
  }
}

// The message depends on how far the parser gets. "abc" fails at the start of a number, "1h30"
// after one for lack of a unit, and "3x" at the unit lookup. 9223372036854775808ns passes every
// step until the last, where a positive total must stay below 2^63; with a minus sign it is
// accepted.
TEST(GoDurationTest, RejectsWithGoMessages) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"abc", R"(time: invalid duration "abc")"},
      {"-", R"(time: invalid duration "-")"},
      {".s", R"(time: invalid duration ".s")"},
      {"30", R"(time: missing unit in duration "30")"},
      {"1h30", R"(time: missing unit in duration "1h30")"},
      {"3x", R"(time: unknown unit "x" in duration "3x")"},
      {"3 s", R"(time: unknown unit " s" in duration "3 s")"},
      {"5S", R"(time: unknown unit "S" in duration "5S")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
      // Non-ASCII and control bytes are shown as \x escapes, quotes escaped.
      {"1\xC3\xA9", R"(time: unknown unit "\xc3\xa9" in duration "1\xc3\xa9")"},
      {"\"\t", R"(time: invalid duration "\"\x09")"},
  };
  for (const auto& c : cases) {
    nanoseconds d(42);
    std::string err;
    EXPECT_FALSE(ParseGoDuration(c.in, &d, &err)) << c.in;
    EXPECT_EQ(err, c.want);
    // The header promises that *out stays as it was on failure, so 42 must still be there.
    EXPECT_EQ(d.count(), 42) << "output changed on failure";
  }
}

// 3723000000001 is 3723 seconds and one nanosecond: 62 minutes and 3 seconds, then 1 hour and 2
// minutes. The nine-digit fraction keeps its leading zeros, while 1500 loses its trailing ones and
// reads 1.5.
TEST(GoDurationTest, FormatsLikeGo) {
  const struct {
    int64_t in;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1000, "1\xC2\xB5s"},
      {1500, "1.5\xC2\xB5s"},
      {200'000'000, "200ms"},
      {1'500'000'000, "1.5s"},
      {30'000'000'000, "30s"},
      {60'000'000'000, "1m0s"},
      {90'000'000'000, "1m30s"},
      {3'600'000'000'000, "1h0m0s"},
      {3'723'000'000'001, "1h2m3.000000001s"},
      {-1'500'000'000, "-1.5s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGoDuration(nanoseconds(c.in)), c.want) << c.in;
  }
}

// The prefix letter and the hex digits may be of either case. A leading zero alone selects base 8,
// so "017" is 1 * 8 + 7 = 15.
TEST(GoIntTest, ParsesBasePrefixesAndUnderscores) {
  const struct {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    // -1 is not among the expected values, so each case shows that v was written.
    int64_t v = -1;
    std::string err;
    EXPECT_TRUE(ParseGoInt(c.in, &v, &err)) << c.in << ": " << err;
    EXPECT_EQ(v, c.want) << c.in;
  }
}

// "08" fails because 8 is no octal digit, "12a" because a letter is worth at least 10.
// 9223372036854775808 and -9223372036854775809 both fit in 64 unsigned bits and are refused by the
// signed range check instead.
TEST(GoIntTest, RejectsWithGoMessages) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {"abc", R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"12a", R"(strconv.ParseInt: parsing "12a": invalid syntax)"},
      {"08", R"(strconv.ParseInt: parsing "08": invalid syntax)"},
      {"0x", R"(strconv.ParseInt: parsing "0x": invalid syntax)"},
      {"1__0", R"(strconv.ParseInt: parsing "1__0": invalid syntax)"},
      {"_1", R"(strconv.ParseInt: parsing "_1": invalid syntax)"},
      {"1_", R"(strconv.ParseInt: parsing "1_": invalid syntax)"},
      {" 1", R"(strconv.ParseInt: parsing " 1": invalid syntax)"},
      {"9223372036854775808",
       R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809",
       R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
      // Overflow is found before the later bad digit.
      {"99999999999999999999x",
       R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"},
      {"\n", R"(strconv.ParseInt: parsing "\n": invalid syntax)"},
  };
  for (const auto& c : cases) {
    int64_t v = 5;
    std::string err;
    EXPECT_FALSE(ParseGoInt(c.in, &v, &err)) << c.in;
    EXPECT_EQ(err, c.want);
    // The starting value must survive, whether the syntax or the range was at fault.
    EXPECT_EQ(v, 5);
  }
}

// The upper limit is 2^64 - 1 here, given in decimal and as sixteen hex digits. One more is
// refused in both bases, by different checks: the decimal text wraps when its last digit is added,
// the hex text is stopped before its last multiplication.
TEST(GoUintTest, TakesTheIntegerFormsWithoutSign) {
  const struct {
    const char* in;
    uint64_t want;
  } accepted[] = {
      {"0", 0},
      {"017", 15},
      {"0o17", 15},
      {"0B11", 3},
      {"0xff", 255},
      {"1_000", 1000},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"0xFFFFFFFFFFFFFFFF", std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& c : accepted) {
    uint64_t v = 1;
    std::string err;
    EXPECT_TRUE(ParseGoUint(c.in, &v, &err)) << c.in << ": " << err;
    EXPECT_EQ(v, c.want) << c.in;
  }
  // A sign is a syntax error even where the value would fit, as in "-0". "0b" has no digit after
  // the prefix and is read as octal, where 'b' is refused.
  const struct {
    const char* in;
    const char* want;
  } refused[] = {
      {"", R"(strconv.ParseUint: parsing "": invalid syntax)"},
      {"+1", R"(strconv.ParseUint: parsing "+1": invalid syntax)"},
      {"-0", R"(strconv.ParseUint: parsing "-0": invalid syntax)"},
      {"09", R"(strconv.ParseUint: parsing "09": invalid syntax)"},
      {"0b", R"(strconv.ParseUint: parsing "0b": invalid syntax)"},
      {"0x1g", R"(strconv.ParseUint: parsing "0x1g": invalid syntax)"},
      {"1__0", R"(strconv.ParseUint: parsing "1__0": invalid syntax)"},
      {"18446744073709551616",
       R"(strconv.ParseUint: parsing "18446744073709551616": value out of range)"},
      {"0x10000000000000000",
       R"(strconv.ParseUint: parsing "0x10000000000000000": value out of range)"},
  };
  for (const auto& c : refused) {
    uint64_t v = 5;
    std::string err;
    EXPECT_FALSE(ParseGoUint(c.in, &v, &err)) << c.in;
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(v, 5u);
  }
}

TEST(GoBoolTest, AcceptsGoSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    // Starts as the opposite of the expected result, here and in the loop for false, so that the
    // parser has to write it.
    bool v = false;
    std::string err;
    EXPECT_TRUE(ParseGoBool(t, &v, &err)) << t;
    EXPECT_TRUE(v) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool v = true;
    std::string err;
    EXPECT_TRUE(ParseGoBool(f, &v, &err)) << f;
    EXPECT_FALSE(v) << f;
  }
  // Case is free only as far as the listed spellings go: "tRUE" is not one of them.
  for (const char* bad : {"", "yes", "tRUE", "on"}) {
    bool v = true;
    std::string err;
    EXPECT_FALSE(ParseGoBool(bad, &v, &err)) << bad;
    EXPECT_EQ(err, std::string("strconv.ParseBool: parsing \"") + bad + "\": invalid syntax");
  }
}

// A tab and a valid two-byte character stay raw between back quotes. A back quote, a newline, an
// invalid byte and a byte-order mark each send the whole text to the double-quoted form with
// escapes.
TEST(GoBackquoteTest, FallsBackToDoubleQuotes) {
  EXPECT_EQ(GoBackquote("nosuch"), "`nosuch`");
  EXPECT_EQ(GoBackquote("a\tb \xC3\xA9"), "`a\tb \xC3\xA9`");
  EXPECT_EQ(GoBackquote("a`b"), "\"a`b\"");
  EXPECT_EQ(GoBackquote("a\nb"), "\"a\\nb\"");
  EXPECT_EQ(GoBackquote("\xFF"), "\"\\xff\"");
  EXPECT_EQ(GoBackquote("\xEF\xBB\xBF"), "\"\\ufeff\"");
}

}  // namespace
}  // namespace sedgeway
