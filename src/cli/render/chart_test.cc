/*
 * Checks the charts at two levels: the arithmetic helpers against small tables of numbers, and
 * whole charts against the exact text they print. Plain fixes the width and character set that a
 * layout depends on, and a writer collects the result, with TaggingWriter used where control
 * sequences must show. The two sweeps over extreme values compare no text; they pass each chart to
 * ExpectFits with the width it was drawn for.
 */
#include "cli/render/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/render/text_width.h"
#include "cli/render/text_width_test_support.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

// Records the program's own control sequences apart from the text: [ctl].
struct TaggingWriter final : Writer {
  std::string text;
  void Write(std::string_view data) override { text.append(data); }
  // Drops the sequence itself, so the expected text does not depend on which colour the bars have.
  void WriteControl(std::string_view) override { text.append("[ctl]"); }
};

Display Plain(int width, bool unicode = true) {
  Display d;
  d.width = width;
  d.unicode = unicode;
  return d;
}

TEST(ChartPieces, MergeKeepsTheHighestAndGapsOnlyWhereNoBucketHasAValue) {
  EXPECT_EQ(BucketsPerColumn(48, 70), 1u);
  EXPECT_EQ(BucketsPerColumn(71, 70), 2u);
  // Rounded up: 5000 / 34 is just over 147, and 147 per column would need a 35th column.
  EXPECT_EQ(BucketsPerColumn(5000, 34), 148u);
  // Seven buckets in pairs make the columns {1, 5}, {0, 0}, {-3, -1} and {7}. The -1 at index 5 is
  // higher than -3 but null, so it must not win its column.
  const std::vector<ChartColumn> columns =
      MergeBuckets({1, 5, 0, 0, -3, -1, 7}, /*nulls=*/{2, 3, 5}, /*per=*/2);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_FALSE(columns[0].gap);
  EXPECT_EQ(columns[0].value, 5);
  EXPECT_TRUE(columns[1].gap);      // both buckets null, not a zero
  EXPECT_EQ(columns[2].value, -3);  // the null beside it is no 0
  EXPECT_EQ(columns[3].value, 7);   // the last column holds one bucket
}

TEST(ChartPieces, EighthsRoundAndNeverHideAValueAboveTheBase) {
  // Eight rows make a full bar 64 eighths, so -1 on the scale -5..3 is 4 / 8 of 64 = 32. With
  // equal ends there is no scale and the height is 0. From -1e308 to 1e308 the difference
  // overflows to infinity, which makes EighthsOf work with halves; a value of infinity is clamped
  // to 64, and not-a-number fails the first comparison and gives 0.
  struct Case {
    double value, base, top;
    int eighths;
  } cases[] = {
      {0, 0, 10, 0},
      {10, 0, 10, 64},
      {5, 0, 10, 32},
      {0.001, 0, 10, 1},
      {-5, -5, 3, 0},
      {-1, -5, 3, 32},
      {3, -5, 3, 64},
      {4, 4, 4, 0},
      {0.0703125, 0, 1, 5},  // 4.5 eighths rounds
                             // up
      // A scale as wide as doubles go, and values no scale holds.
      {1e308, -1e308, 1e308, 64},
      {0, -1e308, 1e308, 32},
      {-1e308, -1e308, 1e308, 0},
      {HUGE_VAL, 0, 10, 64},
      {-HUGE_VAL, 0, 10, 0},
      {std::nan(""), 0, 10, 0},
      {1e-300, 0, 2e-300, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EighthsOf(c.value, c.base, c.top, kChartRows), c.eighths)
        << c.value << " in " << c.base << ".." << c.top;
  }
}

TEST(ChartPieces, SpansReadAsStartTimesDo) {
  // Milliseconds get their own unit only when nothing larger was written: 250 gives "250ms", but
  // the 1001 ms left of 90061001 after days, hours and minutes become "1.001s".
  const std::pair<int64_t, const char*> cases[] = {
      {1800000, "30m"}, {5400000, "1h30m"}, {86400000, "1d"},           {1500, "1.5s"},
      {250, "250ms"},   {45000, "45s"},     {90061001, "1d1h1m1.001s"}, {0, "0s"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatSpan(ms), text) << ms;
}

// 2026-12-15 00:00 UTC, and 6 hours later.
constexpr TimeRange kMorning{1797292800000, 1797314400000};

// Values 4, -2, none, 8, 0, 1: the scale runs from the minimum -2 (the
// bar of -2 is empty, the 0 is not), the null is a gap, and the extremes
// carry their buckets' times.
TEST(SeriesChart, GapsNegativesAndExtremesWithTheirTimes) {
  StringWriter out;
  // The labels take 2 columns and the axis 2 more, leaving 36: six buckets get 6 each, 5 for the
  // bar and 1 blank. On the scale -2..8 the value 4 is 0.6 of 64, rounded to 38 eighths: four full
  // rows and six eighths. The two times need 40 columns and the plot has 35, so they go on
  // separate lines.
  OutputSeriesChart(out, {{4, -2, 0, 8, 0, 1}, {2}, kMorning}, Plain(40));
  EXPECT_EQ(out.text(),
            " 8 ┤                  █████\n"
            "   │                  █████\n"
            "   │                  █████\n"
            "   │▆▆▆▆▆             █████\n"
            "   │█████             █████\n"
            "   │█████             █████       ▃▃▃▃▃\n"
            "   │█████             █████ ▅▅▅▅▅ █████\n"
            "-2 ┤█████       ····· █████ █████ █████\n"
            "   └───────────────────────────────────\n"
            "    from 2026-12-15 00:00 UTC\n"
            "    to   2026-12-15 06:00 UTC\n"
            "    6 buckets of 1h\n"
            "    max 8  at 2026-12-15 03:00 UTC\n"
            "    min -2 at 2026-12-15 01:00 UTC\n"
            "    1 of 6 buckets without a value,\n"
            "      shown as ·\n");
}

// More buckets than columns: each column shows the highest of its buckets;
// in ASCII, bars round to whole rows and a small value keeps one.
TEST(SeriesChart, MergedBucketsInASCII) {
  std::vector<double> values(100, 0);
  values[0] = 1;    // one row would round to none
  values[37] = 80;  // the peak, in the 19th column
  values[98] = 40;
  StringWriter out;
  OutputSeriesChart(out, {values, {}, TimeRange{0, 100 * 60000}}, Plain(40, /*unicode=*/false));
  // The 36 columns left for the plot need 3 buckets each, which makes 34 columns. Bucket 37 falls
  // at index 37 / 3 = 12, counted from zero. The 40 is half the scale, 32 eighths or 4 rows, and
  // the 1 rounds to one eighth, which ASCII still draws as one row.
  EXPECT_EQ(out.text(),
            "80 +            #\n"
            "   |            #\n"
            "   |            #\n"
            "   |            #\n"
            "   |            #                   #\n"
            "   |            #                   #\n"
            "   |            #                   #\n"
            " 0 +#           #                   #\n"
            "   +----------------------------------\n"
            "    from 1970-01-01 00:00 UTC\n"
            "    to   1970-01-01 01:40 UTC\n"
            "    100 buckets of 1m, 3 per column\n"
            "      (the highest shown)\n"
            "    max 80 at 1970-01-01 00:37 UTC\n"
            "    min 0  at 1970-01-01 00:01 UTC\n");
}

TEST(SeriesChart, EveryLineFitsWhateverTheValues) {
  constexpr double kMax = 1.7976931348623157e308;
  std::vector<double> many;
  // Puts both ends of the double range into one series, with enough buckets to force merging at
  // each width below.
  for (int i = 0; i < 500; ++i) many.push_back(i % 2 ? -kMax : kMax / (i + 1));
  // Not-a-number values count as nulls, and infinities do not stretch the scale: with nothing
  // else, base and top both stay 0. The start one millisecond past the minute makes the times
  // print in their longest form.
  const struct {
    const char* name;
    Series series;
  } cases[] = {
      {"huge", {{1e308, -1e308, 5}, {}, kMorning}},
      {"tiny", {{1e-300, 2e-300, -5e-324}, {}, kMorning}},
      {"the lowest double", {{-kMax, -1}, {}, kMorning}},
      {"not a number and infinite", {{std::nan(""), HUGE_VAL, -HUGE_VAL, 3}, {}, kMorning}},
      {"all equal", {{5, 5, 5}, {}, kMorning}},
      {"all equal, below zero", {{-3e200, -3e200}, {}, kMorning}},
      {"all zero", {{0, 0}, {}, kMorning}},
      {"all null", {{0, 0, 0}, {0, 1, 2}, kMorning}},
      {"all infinite", {{HUGE_VAL, -HUGE_VAL}, {}, kMorning}},
      {"long digits", {{0.30000000000000004, 123456789.12345679}, {}, kMorning}},
      {"many, to the millisecond", {many, {3}, TimeRange{1797292800001, 1797314400000}}},
      {"without a range", {{1.2345678901234568e+29, -1.2345678901234568e-300}, {}, std::nullopt}},
  };
  for (const auto& c : cases) {
    for (int width : {40, 41, 80, 132}) {
      for (bool unicode : {true, false}) {
        StringWriter out;
        OutputSeriesChart(out, c.series, Plain(width, unicode));
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
        ExpectFits(out.text(), width);
      }
    }
  }
}

// Labels rounded to fit with the exponent kept; the extremes exact, their
// times on the next line when the line is too long.
TEST(SeriesChart, ExtremeValuesAt40Columns) {
  StringWriter out;
  // Two labels of 10 columns leave 28 for four buckets, so each bar is 6 wide. The not-a-number
  // becomes a gap though the null list is empty, and 2.5, almost nothing beside 1.2e29, still gets
  // one eighth.
  OutputSeriesChart(
      out, {{1.2345678901234568e+29, std::nan(""), -1.2345678901234568e-300, 2.5}, {}, kMorning},
      Plain(40));
  EXPECT_EQ(out.text(),
            "1.2346e+29 ┤██████\n"
            "           │██████\n"
            "           │██████\n"
            "           │██████\n"
            "           │██████\n"
            "           │██████\n"
            "           │██████\n"
            "-1.23e-300 ┤██████ ······        ▁▁▁▁▁▁\n"
            "           └───────────────────────────\n"
            "            from 2026-12-15 00:00 UTC\n"
            "            to   2026-12-15 06:00 UTC\n"
            "            4 buckets of 1h30m\n"
            "            max 1.2345678901234568e+29\n"
            "              at 2026-12-15 00:00 UTC\n"
            "            min -1.2345678901234568e-300\n"
            "              at 2026-12-15 03:00 UTC\n"
            "            1 of 4 buckets\n"
            "              without a value,\n"
            "              shown as ·\n");
}

TEST(SeriesChart, ColourWrapsOnlyTheBarsAndNoValuesSaySo) {
  Display d = Plain(40);
  d.color = true;
  TaggingWriter out;
  OutputSeriesChart(out, {{0, 3}, {}, std::nullopt}, d);
  EXPECT_EQ(out.text,
            "3 ┤[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "  │[ctl]        ███████[ctl]\n"
            "0 ┤[ctl]        ███████[ctl]\n"
            "  └───────────────\n"
            "   2 buckets\n"
            "   max 3\n"
            "   min 0\n");
  StringWriter none;
  // The early return matters beyond the message: LayOut divides by the number of buckets.
  OutputSeriesChart(none, {}, d);
  EXPECT_EQ(none.text(), "(no values)\n");
}

TEST(FacetChart, MostFrequentFirstWithSharesAndCutEscapedLabels) {
  StringWriter out;
  // The numbers take 10 of the 40 columns, and labels and bars get 15 each. A count of 3 against
  // the highest, 12, is 30 eighths: three full cells and six eighths. The two counts of 3 keep
  // their input order because the sort is stable.
  OutputFacetChart(out,
                   {{"/a", 1},
                    {"日本語のとても長いパス名前", 3},
                    {"e\u0301\x1b]52;c;aGk=\x07", 12},
                    {"/b", 3},
                    {"zero", 0}},
                   Plain(40));
  EXPECT_EQ(out.text(),
            "e\u0301\\x1b]52;c;aGk… ███████████████ 12 63.2%\n"
            "日本語のとても… ███▊             3 15.8%\n"
            "/b              ███▊             3 15.8%\n"
            "/a              █▎               1  5.3%\n"
            "zero                             0  0.0%\n"
            "share of the 19\n"
            "  counted in these 5 values\n");
}

TEST(FacetChart, EveryLineFitsWhateverTheCounts) {
  for (int width : {40, 41, 80}) {
    StringWriter out;
    // Two counts of INT64_MAX would overflow an integer total, so the sum is kept as a double.
    // INT64_MIN has the widest count, 20 characters, but adds nothing to the total and gets no
    // bar. The second label mixes characters built from several code points, which a cut must
    // measure as displayed.
    OutputFacetChart(out,
                     {{std::string(100, 'x'), INT64_MAX},
                      {"\U0001F44D\U0001F3FD\u26A0\uFE0F\u1100\u1161\u11A8", INT64_MAX},
                      {"min", INT64_MIN},
                      {"zero", 0}},
                     Plain(width));
    SCOPED_TRACE(width);
    ExpectFits(out.text(), width);
  }
}

}  // namespace
}  // namespace sedgeway
