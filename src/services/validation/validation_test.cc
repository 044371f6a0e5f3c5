/*
 * Drives the validators and time resolvers with literal inputs and compares the outcome with exact
 * texts and numbers. An Error converts to true on failure, so EXPECT_FALSE around a call means the
 * input was accepted. Refusals that should reach the user as validation errors go through
 * ExpectInvalid, while the plain errors of the time parsers are checked directly. Resolving takes
 * the current time as an argument, so those tests pass a fixed instant and don't depend on the
 * clock. The last test runs the combined check and depends on the order of its steps.
 */
#include "services/validation/validation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "services/validation/output_formats.h"

namespace sedgeway {
namespace {

// Checks a VALIDATION_ERROR with its message and cause ("" for none).
void ExpectInvalid(const Error& err, const std::string& message, const std::string& cause,
                   const std::string& context = "") {
  // Adds the input to failure output, since the assertions below sit on the same lines for all
  // callers.
  SCOPED_TRACE(context);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
  ASSERT_TRUE(err) << "accepted";
  const SedgewayError* e = err.AsSedgeway();
  // A plain error yields a null pointer here, so this must stop the helper before e is
  // dereferenced.
  ASSERT_NE(e, nullptr) << err.Text();
  EXPECT_EQ(e->type(), kValidationError);
  EXPECT_EQ(e->GetExitCode(), 6);
  EXPECT_EQ(e->suggestion(), "Please check the command usage with --help");
  EXPECT_EQ(e->message(), message);
  // An error built without a cause reads as empty text, which is why callers pass "" for it.
  EXPECT_EQ(e->cause().Text(), cause);
}

// Repeats the cause text of ValidateTimeFormat word for word; a change to either one has to be
// made in both.
constexpr char kTimeCause[] =
    "time format must be one of: relative (24h, 1d, 30m), absolute (2006-01-02 15:04:05), or "
    "time only (15:04, 3:04 PM)";

// The cases cover different ways in. "90s" and "+5m" pass only as relative times, because the
// grammar has neither a seconds unit nor a sign. "2024-13-45" and "99:99" pass only through the
// grammar, which looks at digit counts and not at ranges. The 20-digit day count overflows 64
// bits, so the relative parser refuses it and the grammar lets it in.
TEST(ValidateTimeFormatTest, Accepted) {
  // The no-break space stands in a literal of its own because a hex escape takes in all hex digits
  // that follow: joined to "24h", the digits 2 and 4 would become part of the escape.
  const char* const cases[] = {
      "",  // not given
      "24h",
      "7d",
      "30m",
      "90s",
      "+5m",
      "0m",
      "-0m",
      "12345678901234567890d",  // the expression does not bound the number
      "2024-01-15",
      "2024-01-15 14:30:05",
      "2024-13-45",
      "14:30",
      "2:30 PM",
      "2:30PM",
      "2024-01-15\t14:30",  // any white space of the expression between date and time
      "99:99",
      // Fractional seconds, only through the calendar layouts.
      "14:30:05.250",
      "2024-01-15 14:30:05,5",
      "2024-02-29  9:05:00.125",
      "2:30:05.5 PM",
      " 24h\n",
      "\xc2\xa0"
      "24h",  // trimmed of Unicode white space first
      "NOW",
      "now",
      "Now",
      "  now ",
  };
  for (const char* c : cases) EXPECT_FALSE(ValidateTimeFormat(c)) << '"' << c << '"';
}

TEST(ValidateTimeFormatTest, Rejected) {
  struct Case {
    std::string input;
    std::string shown;  // the trimmed text in the message
  };
  // The dated cases carry a fraction on purpose. The grammar has no fractions, so only the
  // range-checking layouts can judge them; "2023-02-29 10:00:00" without ".5" would pass by its
  // shape. Likewise the oversized number is refused with "s" but would be accepted with "d", a
  // unit the grammar knows.
  const std::vector<Case> cases = {
      {"1.5h", "1.5h"},
      {"24H", "24H"},
      {"-5m", "-5m"},
      {"5", "5"},
      {"h", "h"},
      {"2024-01-15T14:30:05", "2024-01-15T14:30:05"},
      {"2024-1-15", "2024-1-15"},
      {"2:30 pm", "2:30 pm"},
      {"NOWX", "NOWX"},
      {"NOW 1h", "NOW 1h"},
      {"nowh", "nowh"},
      {"99999999999999999999s", "99999999999999999999s"},  // beyond 64 bits
      {"2024-01-15\v14:30", "2024-01-15\v14:30"},          // \v is not white space there
      // The layouts check ranges, the day against the month and leap years.
      {"2023-02-29 10:00:00.5", "2023-02-29 10:00:00.5"},
      {"2024-04-31 10:00:00.5", "2024-04-31 10:00:00.5"},
      {"24:00:00.5", "24:00:00.5"},
      {"10:60:00.5", "10:60:00.5"},
      {"0:30:05.5 PM", "0:30:05.5 PM"},
      {"2:30:05.5 pm", "2:30:05.5 pm"},
      {"14:30.5", "14:30.5"},
      {"14:30:05.", "14:30:05."},
      {"14:30:05.5x", "14:30:05.5x"},
      {"   ", ""},  // only blanks: nothing after the colon
  };
  for (const Case& c : cases) {
    // The blank input is not empty, so it gets past the early return for a missing value and fails
    // only after trimming; its message ends right after the colon and space.
    ExpectInvalid(ValidateTimeFormat(c.input), "invalid time format: " + c.shown, kTimeCause,
                  c.input);
  }
}

TEST(ParseRelativeTimeTest, ValuesAndErrors) {
  using std::chrono::hours;
  using std::chrono::minutes;
  std::chrono::nanoseconds d{};
  ASSERT_FALSE(ParseRelativeTime("2d", &d));
  EXPECT_EQ(d, hours(48));
  ASSERT_FALSE(ParseRelativeTime("+5m", &d));
  EXPECT_EQ(d, minutes(5));

  struct Case {
    const char* input;
    const char* error;
  };
  // The checks run in the order length, number, sign, unit, and the first failure decides the
  // text. "h" is too short to hold a number, "+h" leaves just "+" as the number, and
  // 9223372036854775808 is one more than a signed 64-bit integer holds.
  const Case cases[] = {
      {"", "invalid relative time format"},
      {"h", "invalid relative time format"},
      {"1.5h", "invalid numeric value in relative time"},
      {"+h", "invalid numeric value in relative time"},
      {"9223372036854775808s", "invalid numeric value in relative time"},
      {"-5m", "negative values not allowed in relative time"},
      {"5x", "invalid time unit: x"},
      {"5H", "invalid time unit: H"},
  };
  for (const Case& c : cases) {
    const Error err = ParseRelativeTime(c.input, &d);
    ASSERT_TRUE(err) << c.input;
    // These errors must stay plain: ValidateTimeFormat only looks at whether parsing succeeded and
    // builds its own validation error.
    EXPECT_EQ(err.AsSedgeway(), nullptr) << c.input;
    EXPECT_EQ(err.Text(), c.error) << c.input;
  }
}

// Every form the time check accepts resolves to the instant the service
// reads; now is 2026-12-15 10:20:30.250 UTC.
TEST(ResolveTimeTest, EveryAcceptedForm) {
  constexpr int64_t kNow = 1797330030250;
  constexpr int64_t kDay = 1797292800000;  // 2026-12-15 00:00:00 UTC
  struct Case {
    const char* input;
    int64_t want;
  };
  // Offsets are milliseconds since midnight UTC: 14:30 is 14 * 3600 + 30 * 60 = 52200 seconds. In
  // the 12-hour forms 12 counts as 0 before PM adds 12, so "12:00 AM" gives midnight and "12:15
  // PM" gives 44100 seconds.
  const Case cases[] = {
      {"now", kNow},
      {" NOW ", kNow},
      {"24h", kNow - 86400000},
      {"+90s", kNow - 90000},
      {"7d", kNow - 7 * 86400000},
      {"0m", kNow},
      {"2026-12-15", kDay},
      {"2026-12-15 14:30", kDay + 52200000},
      {"2026-12-15   14:30:05", kDay + 52205000},
      {"2026-12-15 14:30:05.5", kDay + 52205500},
      {"2026-12-15 2:30 PM", kDay + 52200000},
      {"2026-12-15\t2:30:05PM", kDay + 52205000},
      {"1970-01-01", 0},
      {"1969-12-31", -86400000},
      {"14:30", kDay + 52200000},
      {"9:05:07", kDay + 32707000},
      {"12:00 AM", kDay},
      {"12:15 PM", kDay + 44100000},
      {"2:30PM", kDay + 52200000},
  };
  for (const Case& c : cases) {
    // ResolveTime is specified for texts the time check accepts, so each case first proves that it
    // is one.
    ASSERT_FALSE(ValidateTimeFormat(c.input)) << c.input;
    int64_t got = 0;
    ASSERT_FALSE(ResolveTime(c.input, kNow, &got)) << c.input;
    EXPECT_EQ(got, c.want) << c.input;
  }
  int64_t got = 0;
  // Dropping the last letter leaves "1h30", which is not an integer, and no calendar form fits
  // either.
  EXPECT_TRUE(ResolveTime("1h30m", kNow, &got));
  // Year 1 lies 739964 whole days before kNow, so a larger day count is refused.
  EXPECT_TRUE(ResolveTime("99999999999d", kNow, &got));
  // ValidateTimeFormat accepts this date by its shape, but the date layout refuses the day and the
  // fallback form needs a time, so resolving is where it fails.
  EXPECT_TRUE(ResolveTime("2026-02-30", kNow, &got));
}

// The range the service returns: without an end, the day after the start,
// or up to now when that comes sooner.
TEST(ResolveRangeTest, AnOpenRangeEndsADayAfterItsStartOrNow) {
  constexpr int64_t kNow = 1797330030250;  // 2026-12-15 10:20:30.250 UTC
  constexpr int64_t kDay = 1797292800000;  // 2026-12-15 00:00:00 UTC
  constexpr int64_t kHours = 3600 * 1000;
  // With no end, the range stops at the smaller of start + 24 hours and now. "30h" therefore ends
  // 6 hours ago, "24h" lands exactly on now, and "2h" is cut off at now. For tomorrow's date the
  // cut puts the end before the start, and that still counts as success.
  const struct {
    const char *start, *end;
    int64_t want_start, want_end;
  } cases[] = {
      {"2026-12-10", "", kDay - 5 * 24 * kHours, kDay - 4 * 24 * kHours},
      {"30h", "", kNow - 30 * kHours, kNow - 6 * kHours},
      {"24h", "", kNow - 24 * kHours, kNow},
      {"2h", "", kNow - 2 * kHours, kNow},
      {"2026-12-16", "", kDay + 24 * kHours, kNow},  // starts after now: empty
      {"2026-12-10", "2026-12-15", kDay - 5 * 24 * kHours, kDay},
      {"2h", "now", kNow - 2 * kHours, kNow},
  };
  for (const auto& c : cases) {
    int64_t start = 0, end = 0;
    ASSERT_FALSE(ResolveRange(c.start, c.end, kNow, &start, &end)) << c.start;
    EXPECT_EQ(start, c.want_start) << c.start << " " << c.end;
    EXPECT_EQ(end, c.want_end) << c.start << " " << c.end;
  }
  int64_t start = 0, end = 0;
  // The plain error from ResolveTime becomes the cause, and the message names the flag and quotes
  // its text.
  ExpectInvalid(ResolveRange("99999999999d", "", kNow, &start, &end),
                "cannot place --start \"99999999999d\" in time",
                "relative time too far back: 99999999999d");
  // The start is resolved first, so it has to be valid here for the --end failure to show.
  ExpectInvalid(ResolveRange("1h", "2026-02-30", kNow, &start, &end),
                "cannot place --end \"2026-02-30\" in time", "invalid time format: 2026-02-30");
}

TEST(ValidateLimitsTest, CountsAndBuckets) {
  // Both bounds are inclusive: 1 and the maximum pass, 0 and 5001 fail.
  EXPECT_FALSE(ValidateCount(1, 5000));
  EXPECT_FALSE(ValidateCount(5000, 5000));
  ExpectInvalid(ValidateCount(0, 5000), "count must be at least 1", "provided count: 0");
  ExpectInvalid(ValidateCount(-3, 5000), "count must be at least 1", "provided count: -3");
  ExpectInvalid(ValidateCount(5001, 5000), "count cannot exceed 5000", "provided count: 5001");
  EXPECT_FALSE(ValidateBuckets(5000, 5000));
  ExpectInvalid(ValidateBuckets(0, 5000), "buckets must be at least 1", "provided buckets: 0");
  ExpectInvalid(ValidateBuckets(5001, 5000), "buckets cannot exceed 5000",
                "provided buckets: 5001");
}

TEST(ValidateNamesTest, OutputPriorityMode) {
  const ValidationLimits limits = DefaultLimits();
  const std::vector<std::string> outputs = AcceptedOutputNames("query");
  for (const std::string& name : outputs) EXPECT_FALSE(ValidateOutput(name, outputs));
  // An empty name means the option was not given, so it passes although no list contains it.
  EXPECT_FALSE(ValidateOutput("", outputs));
  EXPECT_FALSE(ValidatePriority("", limits.ValidPriorities));
  EXPECT_FALSE(ValidateMode("", limits.ValidModes));
  EXPECT_FALSE(ValidateMode("tail", limits.ValidModes));
  // Names match exactly, letter case included. The cause joins the list in its own order, so
  // reordering the accepted names changes this text.
  ExpectInvalid(ValidateOutput("JSON", outputs), "invalid output format: JSON",
                "valid formats: multiline, singleline, compact, csv, json, json-pretty, "
                "messageonly");
  ExpectInvalid(ValidatePriority("HIGH", limits.ValidPriorities), "invalid priority: HIGH",
                "valid priorities: high, low");
  ExpectInvalid(ValidateMode("middle", limits.ValidModes), "invalid mode: middle",
                "valid modes: head, tail");
}

TEST(ValidateNoControlCharsTest, ReportsByteOffsetOfFirstControl) {
  constexpr char kCause[] = "control characters (except tab, newline, CR) are not allowed";
  // The check stops at 0x7F, so U+0085 and U+2028 pass, as does the stray byte 0xFF, which decodes
  // to U+FFFD.
  EXPECT_FALSE(ValidateNoControlChars("a\tb\nc\r\xc2\x85\xe2\x80\xa8 \xff", "filter"));
  struct Case {
    std::string value;
    int position;
  };
  // The first value is split so that "d" is not read as part of the hex escape, and holds two
  // controls to show that the first, at 3, is reported. The lone NUL needs its explicit length, or
  // the string would be empty.
  const Case cases[] = {
      {std::string("abc\x07"
                   "d\x01",
                   6),
       3},
      {std::string("\0", 1), 0},
      {"\xc3\xa9\x0b", 2},  // offsets count bytes, not characters
      {"\xff\x1f", 1},      // an invalid byte is allowed and counts one byte
      {"x\x7f", 1},
      {"x\x0c", 1},
  };
  for (const Case& c : cases) {
    ExpectInvalid(
        ValidateNoControlChars(c.value, "filter"),
        "filter contains invalid control character at position " + std::to_string(c.position),
        kCause, c.value);
  }
}

TEST(ValidateListsTest, ColumnsAndFields) {
  EXPECT_FALSE(ValidateColumns(""));
  EXPECT_FALSE(ValidateColumns("a, b ,c"));
  // Dots and slashes alone are fine: only "../" or "..\" anywhere, or a slash or backslash at the
  // start, is refused.
  EXPECT_FALSE(ValidateFields("timestamp,message,..x,a/b"));
  ExpectInvalid(ValidateColumns("timestamp,,message"), "column names cannot be empty", "");
  // The blank after the last comma is a piece of its own and trims to nothing.
  ExpectInvalid(ValidateColumns("a, "), "column names cannot be empty", "");
  ExpectInvalid(ValidateFields("a,\t"), "field names cannot be empty", "");

  const std::string col_cause = "column names must not contain path traversal sequences";
  // The second text is the offending piece after splitting and trimming, not the whole list.
  const std::pair<const char*, const char*> traversal[] = {
      {"../etc", "../etc"}, {"a, x/../y", "x/../y"}, {"..\\win", "..\\win"},
      {" /abs", "/abs"},    {"\\share", "\\share"},
  };
  for (const auto& [input, shown] : traversal) {
    ExpectInvalid(ValidateColumns(input),
                  std::string("column name contains invalid path characters: ") + shown, col_cause,
                  input);
  }
  ExpectInvalid(ValidateFields("ok,../x"), "field name contains invalid path characters: ../x",
                "field names must not contain path traversal sequences");
  // Control characters are checked before traversal; positions are in the trimmed piece.
  ExpectInvalid(ValidateFields("a, b\x01/../"),
                "field name contains invalid control character at position 1",
                "control characters (except tab, newline, CR) are not allowed");
}

TEST(ValidateQuerySyntaxTest, LengthAfterTrimming) {
  EXPECT_FALSE(ValidateQuerySyntax(""));
  EXPECT_FALSE(ValidateQuerySyntax(std::string(10000, 'x')));
  EXPECT_FALSE(ValidateQuerySyntax("  " + std::string(10000, 'x') + "\n"));
  // The reported length leaves out the leading blank: 10001, not 10002.
  ExpectInvalid(ValidateQuerySyntax(" " + std::string(10001, 'x')),
                "query is too long (maximum 10000 characters)", "query length: 10001");
}

TEST(ValidateRequiredFieldTest, BlankIsMissing) {
  EXPECT_FALSE(ValidateRequiredField("start", "1h"));
  ExpectInvalid(ValidateRequiredField("start", " \t"), "start is required", "");
  ExpectInvalid(ValidateRequiredField("start", ""), "start is required", "");
}

TEST(ValidateQueryParamsTest, ReportsTheFirstFailureInOrder) {
  const ValidationLimits limits = DefaultLimits();
  // Everything wrong at once; each step mends the failure reported before it,
  // which must then give way to the next check in order.
  ValidationParams p;
  p.Command = "query";
  p.StartTime = "yesterday";
  p.EndTime = "later";
  p.Count = 0;
  p.CheckCount = true;
  p.Buckets = 5001;
  p.CheckBuckets = true;
  p.Mode = "middle";
  p.Columns = "a,,b";
  p.Output = "xml";
  p.Priority = "urgent";
  // Breaks two rules at once. The control character is reported before the length, so its mend
  // removes only that byte and leaves 10001 characters for the next step.
  p.Filter = "\x01" + std::string(10001, 'x');
  p.Lines = 10001;
  p.CheckLines = true;

  // The entries must follow the order of checks in ValidateQueryParams. The lambdas hold p by
  // reference, so each mend stays in force for the steps after it. The last message says "count"
  // because the line limit goes through ValidateCount.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"invalid time format: yesterday", [&] { p.StartTime = "1h"; }},
      {"invalid time format: later", [&] { p.EndTime = "NOW"; }},
      {"count must be at least 1", [&] { p.Count = 10; }},
      {"buckets cannot exceed 5000", [&] { p.Buckets = 1; }},
      {"invalid mode: middle", [&] { p.Mode = "head"; }},
      {"column names cannot be empty", [&] { p.Columns = "a,b"; }},
      {"invalid output format: xml", [&] { p.Output = "csv"; }},
      {"invalid priority: urgent", [&] { p.Priority = "low"; }},
      {"filter contains invalid control character at position 0",
       [&] { p.Filter = std::string(10001, 'x'); }},
      {"query is too long (maximum 10000 characters)", [&] { p.Filter = "x"; }},
      {"count cannot exceed 10000", [&] { p.Lines = 10000; }},
  };
  for (const auto& [message, mend] : steps) {
    const Error err = ValidateQueryParams(limits, p);
    ASSERT_TRUE(err) << "expected " << message;
    ASSERT_NE(err.AsSedgeway(), nullptr);
    EXPECT_EQ(err.AsSedgeway()->message(), message);
    // Runs only after the message has been compared; mending earlier would hide the failure this
    // step expects.
    mend();
  }
  EXPECT_FALSE(ValidateQueryParams(limits, p));

  // Counts are checked only when the command asks for it.
  ValidationParams unchecked;
  // Zero would fail each of these checks, so acceptance shows that the Check flags are off by
  // default and that the numbers are then ignored.
  unchecked.Count = 0;
  unchecked.Buckets = 0;
  unchecked.Lines = 0;
  EXPECT_FALSE(ValidateQueryParams(limits, unchecked));
}

}  // namespace
}  // namespace sedgeway
