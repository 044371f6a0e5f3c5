/*
 * Checks the number layouts by exact output, first with hand-picked tables and then with generated
 * texts. The table tests pass a value to an Append function and compare the string; those that
 * start from "x" also show that output goes after what was already there. The generated tests hold
 * the two text shortcuts against the long way round: parse with strtod, print the double, expect
 * the same characters. Their generators start from fixed seeds, so a failure repeats on the next
 * run.
 */
#include "base/format/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sedgeway {
namespace {

struct FloatCase {
  double value;
  const char* want;
};

// The function under test is a template argument, so one loop serves each appender of this
// signature. AppendFloatRounded and AppendFloatWithin take a further argument and have loops of
// their own.
template <void (*Append)(std::string*, double)>
void ExpectAll(std::initializer_list<FloatCase> cases) {
  for (const FloatCase& c : cases) {
    std::string got = "x";  // appends, never replaces
    Append(&got, c.value);
    EXPECT_EQ(got, std::string("x") + c.want) << "value " << c.value;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows sit on both sides of each switch: 1e-6 is written out and 1e-7 is not, 1e20 is written
// out and 1e21 is not. Unlike the plain layout, the exponent here is not padded to two digits.
TEST(FloatFormat, JSONPlainInsideOneMillionthTo1e21ElseShortExponent) {
  ExpectAll<AppendFloatJSON>({
      {0, "0"},
      {-0.0, "-0"},
      {42, "42"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1000000, "1000000"},
      {123456789.125, "123456789.125"},
      {1e-6, "0.000001"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  });
}

// 999999 has the decimal exponent 5 and stays plain, while 1000000 has 6 and turns into 1e+06. At
// the small end 0.0001 (exponent -4) stays and 0.00001 (-5) does not.
TEST(FloatFormat, PlainValueTextUsesExponentBelowMinus4AndFrom6) {
  ExpectAll<AppendFloatPlain>({
      {0, "0"},
      {-0.0, "-0"},
      {200, "200"},
      {1.5, "1.5"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {-1234567, "-1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "NaN"},
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
  });
  EXPECT_EQ(FormatFloatPlain(1000000), "1e+06");
}

TEST(FloatFormat, PositionalNeverUsesExponent) {
  ExpectAll<AppendFloatPositional>({
      {0, "0"},
      {-0.0, "-0"},
      {3, "3"},
      {0.25, "0.25"},
      {-0.5, "-0.5"},
      {1234567, "1234567"},
      {12345678, "12345678"},
      {1.5e-7, "0.00000015"},
      {1e21, "1000000000000000000000"},
      {123.456, "123.456"},
  });
  // 5e-324 is the smallest positive double. Its single digit stands in the 324th decimal place, so
  // 323 zeros precede it and the text is 326 characters long.
  std::string tiny;
  AppendFloatPositional(&tiny, 5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

// Rounding can carry into a new digit and so change the layout: 999999.7 at six digits becomes
// 1000000, whose exponent is 6 instead of 5, and prints as 1e+06.
TEST(FloatFormat, RoundedKeepsTheExponentAndNeverPadsDroppedDigitsWithZeros) {
  const struct {
    double value;
    int digits;
    const char* want;
  } cases[] = {
      {1.2345678901234568e+29, 3, "1.23e+29"},
      {1.2345678901234568e+22, 3, "1.23e+22"},
      {-1e-300, 3, "-1e-300"},
      {123456.7, 6, "123457"},
      {123456.7, 3, "1.23e+05"},  // not "123000"
      {99.96, 2, "100"},          // rounded in the fraction only
      {99.96, 1, "1e+02"},
      {999999.7, 6, "1e+06"},
      {0.30000000000000004, 16, "0.3"},
      {0.000123456, 3, "0.000123"},
      {0.15, 1, "0.2"},  // the digits shown, not the binary value, are rounded
      {42, 17, "42"},
      {0, 3, "0"},
      {-0.0, 1, "-0"},
      {std::nan(""), 3, "NaN"},
      {-kInf, 3, "-Inf"},
  };
  for (const auto& c : cases) {
    std::string got;
    AppendFloatRounded(&got, c.value, c.digits);
    EXPECT_EQ(got, c.want) << c.value << " to " << c.digits;
  }
}

// The sign and the exponent use up width before the digits do. In 10 characters, "e+29" leaves
// six, enough for 1.2346; a minus sign leaves five, enough for 1.235.
TEST(FloatFormat, WithinKeepsThePlainFormWhenItFitsElseTheMostDigitsThatDo) {
  const struct {
    double value;
    size_t width;
    const char* want;
  } cases[] = {
      {1.2345678901234568e+29, 22, "1.2345678901234568e+29"},
      {1.2345678901234568e+29, 10, "1.2346e+29"},
      {-1.2345678901234568e+29, 10, "-1.235e+29"},
      {1.7976931348623157e308, 6, "2e+308"},
      {-1e-300, 7, "-1e-300"},
      {-1e-300, 3, "-1e-300"},  // one digit, even when that is wider
      {123456.789, 6, "123457"},
      {0.30000000000000004, 6, "0.3"},
      {1234567, 6, "1e+06"},
      {std::nan(""), 1, "NaN"},
  };
  for (const auto& c : cases) {
    std::string got = "x";
    AppendFloatWithin(&got, c.value, c.width);
    EXPECT_EQ(got, std::string("x") + c.want) << c.value << " in " << c.width;
  }
}

TEST(IntFormat, Decimal) {
  std::string s;
  // The minimum has no positive counterpart in int64_t, so an implementation that simply negated
  // it first would overflow.
  AppendInt(&s, std::numeric_limits<int64_t>::min());
  s.push_back(' ');
  AppendInt(&s, 0);
  s.push_back(' ');
  AppendInt(&s, 9223372036854775807);
  EXPECT_EQ(s, "-9223372036854775808 0 9223372036854775807");
}

TEST(ShortestPlainNumber, AcceptsOnlyTextsBothLayoutsPrintUnchanged) {
  const char* accepted[] = {"0",
                            "-0",
                            "7",
                            "-42",
                            "999999",
                            "0.5",
                            "638.56",
                            "-0.0001",
                            "0.000123456789",
                            "123456.789012345",
                            "1.5",
                            "100.25",
                            "0.1",
                            "3.14159265358979"};
  // Several of these are valid JSON numbers that would print differently: 1000000 as 1e+06, 1.50
  // without its zero, 0.00001 as 1e-05. The last two have 16 significant digits, one too many.
  // Leading zeros do not count towards that limit, which is why 0.000123456789 is accepted above.
  const char* refused[] = {"",
                           "-",
                           "00",
                           "01",
                           "1000000",
                           "1.",
                           ".5",
                           "1.50",
                           "0.00001",
                           "1e5",
                           "1E5",
                           "+1",
                           "1.2.3",
                           "0x10",
                           "1234567.5",
                           "1 ",
                           "--1",
                           "0.1234567890123456",
                           "12345.67890123456"};
  for (const char* t : accepted) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(IsShortestPlainNumber(t));
    // What the promise means: parsing and printing gives the text back.
    const double v = std::strtod(t, nullptr);
    // For "-0" this relies on strtod keeping the sign: it returns -0.0, which both layouts print
    // as "-0".
    std::string plain, json;
    AppendFloatPlain(&plain, v);
    AppendFloatJSON(&json, v);
    EXPECT_EQ(plain, t);
    EXPECT_EQ(json, t);
  }
  for (const char* t : refused) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(IsShortestPlainNumber(t));
  }
}

// Every accepted text of a large generated set prints back unchanged.
TEST(ShortestPlainNumber, GeneratedTextsThatAreAcceptedRoundTrip) {
  // A linear congruential generator whose product wraps modulo 2^64. The upper 31 bits are handed
  // out because the lowest bits of such a generator repeat after short periods, and the small
  // remainders taken below would depend on them.
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  int accepted = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string t = next() % 4 == 0 ? "-" : "";
    // One to seven integer digits, one more than is accepted, and further down 0 to 17 fraction
    // digits. Leading and trailing zeros are left to chance, so the loop produces refused texts
    // too.
    const int int_digits = 1 + static_cast<int>(next() % 7);
    for (int k = 0; k < int_digits; ++k) t.push_back(static_cast<char>('0' + next() % 10));
    const int frac_digits = static_cast<int>(next() % 18);
    if (frac_digits > 0) t.push_back('.');
    for (int k = 0; k < frac_digits; ++k) t.push_back(static_cast<char>('0' + next() % 10));
    // Only a wrong acceptance can be caught here. A refused text is skipped without a check, since
    // refusing promises nothing about how the number prints.
    if (!IsShortestPlainNumber(t)) continue;
    ++accepted;
    const double v = std::strtod(t.c_str(), nullptr);
    std::string plain, json;
    AppendFloatPlain(&plain, v);
    AppendFloatJSON(&json, v);
    ASSERT_EQ(plain, t);
    ASSERT_EQ(json, t);
  }
  // Keeps the test from passing emptily: if the predicate refused everything, the loop would never
  // reach an assertion.
  EXPECT_GT(accepted, 10000);
}

// The exponent form derived from an integer's digits is what printing its
// double gives; texts outside 7 to 15 plain digits are refused untouched.
TEST(PlainInteger, MatchesThePrintedDoubleAndRefusesOtherTexts) {
  // The exponent is the number of digits less one, so seven digits give e+06 and fifteen give
  // e+14. Trailing zeros are dropped, and the point with them when no fraction remains: -3000000
  // becomes -3e+06.
  const std::vector<std::pair<const char*, const char*>> derived = {
      {"1551705", "1.551705e+06"},
      {"1000000", "1e+06"},
      {"-3000000", "-3e+06"},
      {"1200000", "1.2e+06"},
      {"123456789012345", "1.23456789012345e+14"}};
  for (const auto& [text, want] : derived) {
    std::string out = "x";
    EXPECT_TRUE(IsPlainExponentInteger(text)) << text;
    EXPECT_TRUE(AppendPlainInteger(&out, text)) << text;
    EXPECT_EQ(out, std::string("x") + want);
  }
  // The sign is not counted, so -999999 has six digits and is too short. 1234567.0 and 1234567e0
  // denote an integer in range but are refused, because the characters decide and not the value.
  for (const char* t : {"123456", "-999999", "1234567890123456", "0123456", "1234567.0",
                        "1234567e0", "12345a7", "", "-", "--1234567"}) {
    std::string out;
    EXPECT_FALSE(IsPlainExponentInteger(t)) << t;
    // "12345a7" shows its bad character only after five good digits, so the check on `out` below
    // also rules out a partly written result.
    EXPECT_FALSE(AppendPlainInteger(&out, t)) << t;
    EXPECT_EQ(out, "") << t;
  }
  uint64_t state = 777;
  for (int n = 0; n < 100000; ++n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // 7 plus a remainder of 0 to 8 gives 7 to 15 digits.
    const int digits = 7 + static_cast<int>((state >> 40) % 9);
    std::string t = (state >> 20) % 3 == 0 ? "-" : "";
    // The first digit is 1 to 9, because a leading zero would be refused and the ASSERT_TRUE below
    // expects each text to be taken.
    t.push_back(static_cast<char>('1' + (state >> 33) % 9));
    for (int k = 1; k < digits; ++k) {
      // The top four bits of the new state force a zero for 6 of their 16 values.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Runs of zeros, so that trailing ones are stripped often.
      t.push_back((state >> 60) < 6 ? '0' : static_cast<char>('0' + (state >> 33) % 10));
    }
    std::string got, want;
    ASSERT_TRUE(AppendPlainInteger(&got, t)) << t;
    // Integers of up to 15 digits lie below 2^53, so the double holds them exactly and is a fair
    // reference.
    AppendFloatPlain(&want, std::strtod(t.c_str(), nullptr));
    ASSERT_EQ(got, want) << t;
  }
}

}  // namespace
}  // namespace sedgeway
