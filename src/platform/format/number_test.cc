/*
 * Pins the exact text of the number formatters, mostly at the values where a layout switches
 * between plain digits and an exponent. Each table of doubles runs through one helper, which takes
 * the formatter as a template argument.
 */
#include "platform/format/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sedgeway {
namespace {

struct FloatCase {
  double value;
  const char* want;
};

template <void (*Append)(std::string*, double)>
void ExpectAll(std::initializer_list<FloatCase> cases) {
  for (const FloatCase& c : cases) {
    std::string got = "x";  // appends, never replaces
    Append(&got, c.value);
    EXPECT_EQ(got, std::string("x") + c.want) << "value " << c.value;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The pairs 1e-6 / 1e-7 and 1e20 / 1e21 sit on either side of the two limits. Exponents are not
// padded here: 1e-7, where the plain value layout would write 1e-07.
TEST(FloatFormat, JsonPlainInsideOneMillionthTo1e21ElseShortExponent) {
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

// The exponent is that of the leading digit: 999999 has 5 and stays plain, 1000000 has 6 and
// becomes 1e+06; 0.0001 has -4 and stays plain, 0.00001 has -5.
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
  // 5e-324 is the smallest positive double; its single digit stands at the 324th decimal place,
  // behind 323 zeros.
  std::string tiny;
  AppendFloatPositional(&tiny, 5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(IntFormat, Decimal) {
  std::string s;
  // The minimum has no positive counterpart in int64_t, so negating it before taking digits would
  // overflow.
  AppendInt(&s, std::numeric_limits<int64_t>::min());
  s.push_back(' ');
  AppendInt(&s, 0);
  s.push_back(' ');
  AppendInt(&s, 9223372036854775807);
  EXPECT_EQ(s, "-9223372036854775808 0 9223372036854775807");
}

}  // namespace
}  // namespace sedgeway
