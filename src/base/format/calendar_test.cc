/*
 * Checks ParseTimeLayout against known instants. Each test spells out its layouts as arrays of
 * items, and Read parses one text with such a layout and folds the result into a single string. An
 * accepted text is therefore compared through UnixSeconds as well as through its nanoseconds,
 * while a refusal shows as an empty optional. The layouts range from a numeric date with an offset
 * to month names and a twelve-hour time without a date.
 */
#include "base/format/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sedgeway {
namespace {

using F = TimeField;

// The instant a layout reads, as "<unix seconds>.<nanos>", or nothing.
template <size_t N>
std::optional<std::string> Read(std::string_view value, const TimeLayoutItem (&layout)[N]) {
  ParsedTime t;
  // The fields of t are unspecified after a failure, so they are not looked at on this path.
  if (!ParseTimeLayout(value, layout, &t)) return std::nullopt;
  // The part after the point is a plain count of nanoseconds, not a decimal fraction: half a
  // second gives .500000000, a single nanosecond would give .1.
  return std::to_string(t.UnixSeconds()) + "." + std::to_string(t.nanos);
}

TEST(ParseTimeLayoutTest, NumericDateTimeWithZoneOffset) {
  // Many cases sit around 2024-01-01T00:00:00Z, which is 1704067200. An offset is subtracted to
  // reach UTC: 01:00 at +01:00 is that very instant, and 00:00 at -24:00 lies 86400 seconds after
  // it, at 1704153600.
  static constexpr TimeLayoutItem kRfc3339[] = {
      {F::kYear},   {F::kLiteral, "-"}, {F::kMonth},  {F::kLiteral, "-"},
      {F::kDay},    {F::kLiteral, "T"}, {F::kHour},   {F::kLiteral, ":"},
      {F::kMinute}, {F::kLiteral, ":"}, {F::kSecond}, {F::kZoneOffset}};
  const struct {
    const char* in;
    std::optional<std::string> want;
  } cases[] = {
      {"1970-01-01T00:00:00Z", "0.0"},
      {"2024-02-29T23:59:59Z", "1709251199.0"},  // leap day
      {"2023-02-29T00:00:00Z", std::nullopt},    // no leap day that year
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T1:02:03Z", "1704070923.0"},  // one-digit hour
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"2024-01-01T00:00:60Z", std::nullopt},
      {"2024-01-01T00:00:00.5Z", "1704067200.500000000"},
      {"2024-01-01T00:00:00,123456789123Z", "1704067200.123456789"},  // beyond ns: cut
      {"2024-01-01T00:00:00.Z", std::nullopt},                        // a point without digits
      {"2024-01-01T01:00:00+01:00", "1704067200.0"},
      {"2024-01-01T00:00:00-24:00", "1704153600.0"},  // 24 hours are written too
      {"2024-01-01T00:00:00+25:00", std::nullopt},
      {"2024-01-01T00:00:00+01:61", std::nullopt},
      {"2024-01-01T00:00:00*01:00", std::nullopt},
      {"2024-01-01T00:00:00z", std::nullopt},
      {"2024-01-01T00:00:00Z ", std::nullopt},  // text left over
      {"24-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = Read(c.in, kRfc3339);
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(ParseTimeLayoutTest, NamesBlanksTwelveHoursAndZoneNames) {
  static constexpr TimeLayoutItem kAsctime[] = {
      {F::kWeekdayShort}, {F::kLiteral, " "}, {F::kMonthShort}, {F::kLiteral, " "},
      {F::kDayPadded},    {F::kLiteral, " "}, {F::kHour},       {F::kLiteral, ":"},
      {F::kMinute},       {F::kLiteral, ":"}, {F::kSecond},     {F::kLiteral, " "},
      {F::kYear}};
  EXPECT_EQ(Read("Sun Nov  6 08:49:37 1994", kAsctime), "784111777.0");
  EXPECT_EQ(Read("sun NOV 6 08:49:37 1994", kAsctime), "784111777.0");          // names in any case
  EXPECT_EQ(Read("Sun   Nov   6   08:49:37   1994", kAsctime), "784111777.0");  // blank runs
  EXPECT_EQ(Read("Sun Nox  6 08:49:37 1994", kAsctime), std::nullopt);
  // A blank in the layout takes a run of blanks, but between the two names that run may not be
  // empty.
  EXPECT_EQ(Read("SunNov  6 08:49:37 1994", kAsctime), std::nullopt);

  static constexpr TimeLayoutItem kRfc850[] = {
      {F::kWeekdayLong}, {F::kLiteral, ", "}, {F::kDay},     {F::kLiteral, "-"},
      {F::kMonthShort},  {F::kLiteral, "-"},  {F::kYear2},   {F::kLiteral, " "},
      {F::kHour},        {F::kLiteral, ":"},  {F::kMinute},  {F::kLiteral, ":"},
      {F::kSecond},      {F::kLiteral, " "},  {F::kZoneName}};
  EXPECT_EQ(Read("Sunday, 06-Nov-94 08:49:37 GMT", kRfc850), "784111777.0");
  // One hour east of UTC means an instant 3600 seconds earlier: 784111777 - 3600 = 784108177.
  EXPECT_EQ(Read("Sunday, 06-Nov-94 08:49:37 GMT+1", kRfc850), "784108177.0");
  EXPECT_EQ(Read("Sunday, 06-Nov-94 08:49:37 PST", kRfc850), "784111777.0");   // read as UTC
  // 6 November 2068 is a Tuesday, so this also shows that the weekday is not compared with the
  // date.
  EXPECT_EQ(Read("Sunday, 06-Nov-68 08:49:37 UTC", kRfc850), "3119417377.0");  // 2068
  EXPECT_EQ(Read("Sunday, 06-Nov-94 08:49:37 Z", kRfc850), std::nullopt);

  static constexpr TimeLayoutItem kTwelve[] = {
      {F::kHour12}, {F::kLiteral, ":"}, {F::kMinute}, {F::kLiteral, " "}, {F::kAmPm}};
  // Without a date the count starts at January 1 of year 0, which is -62167219200. 12:30 AM adds
  // 1800 seconds to it, 12:30 PM adds 45000 and 1:30 PM adds 48600.
  EXPECT_EQ(Read("12:30 AM", kTwelve), "-62167217400.0");  // half past midnight, year 0
  EXPECT_EQ(Read("12:30 PM", kTwelve), "-62167174200.0");
  EXPECT_EQ(Read("1:30 PM", kTwelve), "-62167170600.0");
  EXPECT_EQ(Read("0:30 PM", kTwelve), std::nullopt);
  EXPECT_EQ(Read("13:30 PM", kTwelve), std::nullopt);
  EXPECT_EQ(Read("1:30 pm", kTwelve), std::nullopt);  // capitals only
}

}  // namespace
}  // namespace sedgeway
