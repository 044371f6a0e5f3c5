/*
 * Checks the widths chosen for table columns, the exact text of PowerQuery and facet tables, and
 * the display settings taken from the environment. The table cases write to a StringWriter under a
 * Display set by hand, with answers built as records or decoded from JSON. For extreme values only
 * the fit of each line is checked, through ExpectFits.
 */
#include "cli/render/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/render/display.h"
#include "cli/render/text_width.h"
#include "cli/render/text_width_test_support.h"
#include "platform/io/fake_terminal.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"

namespace sedgeway {
namespace {

// A line costs its column widths plus two blanks between neighbours. Six columns of at least 6
// need 46 and five need 38, so at 40 the sixth goes; the 32 left after four gaps are shared as 6,
// 6, 6, 7, 7, since among equally wide columns the leftmost is cut first.
TEST(Table, ColumnsFitTheDisplayAndThoseThatCannotAreLeftOut) {
  const struct {
    std::vector<int> natural, least;
    int width;
    std::vector<int> widths;
  } cases[] = {
      {{5, 10}, {5, 6}, 80, {5, 10}},               // fits as they are
      {{100, 3}, {6, 3}, 80, {40, 3}},              // capped at half the display
      {{30, 30, 30}, {6, 6, 6}, 40, {12, 12, 12}},  // the widest cut in turn
      {{30, 30}, {10, 6}, 18, {10, 6}},             // no narrower than its least
      {{3, 3}, {3, 3}, 40, {3, 3}},
      {{9, 9, 9, 9, 9, 9}, {6, 6, 6, 6, 6, 6}, 40, {6, 6, 6, 7, 7}},  // the sixth left out
      {std::vector<int>(200, 7), std::vector<int>(200, 6), 80, {6, 6, 6, 6, 6, 6, 6, 6, 7, 7}},
      {{50, 3}, {10, 3}, 8, {10}},  // one column, whatever the width
  };
  for (const auto& c : cases) EXPECT_EQ(FitColumns(c.natural, c.least, c.width), c.widths);
}

// At 40 the host column is capped at 20, so fifty x's become nineteen and an ellipsis. The
// Japanese name pads as 14 columns, two for each character. A null row prints an empty line, a row
// may be shorter than the header, and no line ends in padding.
TEST(Table, AlignsNumbersRightAndCutsWideCells) {
  JSONObject object;
  object.Set("k", JSONValue::String("v"));
  PowerQueryResponse r;
  r.Columns.emplace();
  for (const char* name : {"host", "count", "note"}) r.Columns->push_back({name});
  r.Values.emplace();
  r.Values->push_back(
      JSONArray{JSONValue::String("web-1"), JSONValue::Number(12), JSONValue::String("a\tb")});
  r.Values->push_back(JSONArray{JSONValue::String("日本語サーバー"), JSONValue::Number(3.5),
                                JSONValue::Object(object)});
  r.Values->push_back(JSONArray{JSONValue(), JSONValue(), JSONValue::Bool(true)});
  r.Values->push_back(std::nullopt);
  r.Values->push_back(JSONArray{JSONValue::String(std::string(50, 'x')), JSONValue::Number(1e6)});
  Display d;
  d.width = 40;
  StringWriter out;
  OutputPowerQueryTable(out, PowerQueryAnswer::FromRecord(r), d);
  EXPECT_EQ(out.text(),
            "host                  count  note\n"
            "────────────────────  ─────  ────────\n"
            "web-1                    12  a\\tb\n"
            "日本語サーバー          3.5  map[k:v]\n"
            "                             true\n"
            "\n"
            "xxxxxxxxxxxxxxxxxxx…  1e+06\n");
}

// Shares are of the sum of the counts: 3 of 4 is 75.0%.
TEST(Table, FacetsInASCIIAndAnAnswerWithoutColumns) {
  Display d;
  d.unicode = false;
  StringWriter out;
  OutputFacetTable(out, {{"/home", 3}, {"/", 1}}, d);
  EXPECT_EQ(out.text(),
            "value  count  share\n"
            "-----  -----  -----\n"
            "/home      3  75.0%\n"
            "/          1  25.0%\n");
  StringWriter empty;
  OutputPowerQueryTable(empty, PowerQueryAnswer::FromRecord({}), d);
  EXPECT_EQ(empty.text(), "");
}

// Decode returns something that tests false on success.
PowerQueryAnswer Decoded(std::string body) {
  PowerQueryAnswer answer;
  EXPECT_FALSE(answer.Decode(&body)) << body;
  return answer;
}

// Two rows of seven cells, among them the smallest positive double (5e-324) and the lowest int64.
const char kExtremes[] =
    R"({"status":"success","columns":[{"name":"host"},{"name":"bytes"},{"name":"ratio"},)"
    R"({"name":"p50"},{"name":"p90"},{"name":"p99"},{"name":"note"}],"values":[)"
    R"(["web-1",1.2345678901234568e+29,-1.2345678901234568e-300,123456.789012345,)"
    R"(0.30000000000000004,-9223372036854775808,"ok"],)"
    R"(["web-2",1.2345678901234568e+22,5e-324,-99.5,1,2,"a note that runs on"]]})";

// Cut numbers keep their exponent, so different ones still look different;
// columns that do not fit are left out and counted.
TEST(Table, NumbersCutToFewerDigitsAndColumnsLeftOutAreCounted) {
  Display d;
  // Four columns fill the line exactly: 5 + 9 + 10 + 10 and three gaps of two make 40. The footer
  // counts the other three and is itself broken to fit.
  d.width = 40;
  StringWriter out;
  OutputPowerQueryTable(out, Decoded(kExtremes), d);
  EXPECT_EQ(out.text(),
            "host       bytes       ratio         p50\n"
            "─────  ─────────  ──────────  ──────────\n"
            "web-1  1.235e+29  -1.23e-300  123456.789\n"
            "web-2  1.235e+22      5e-324       -99.5\n"
            "3 more columns not shown;\n"
            "  --output csv or json shows them all\n");
}

TEST(Table, EveryLineFitsWhateverTheValues) {
  PowerQueryResponse odd;
  odd.Columns.emplace();
  for (const char* name : {"nan", "inf", "minus inf", "max", "min", "tiny"})
    odd.Columns->push_back({name});
  odd.Values.emplace();
  // The second pass flips the signs, so the infinite and extreme columns each hold a positive and
  // a negative value.
  for (double sign : {1.0, -1.0}) {
    odd.Values->push_back(JSONArray{
        JSONValue::Number(std::nan("")), JSONValue::Number(sign * HUGE_VAL),
        JSONValue::Number(-sign * HUGE_VAL), JSONValue::Number(sign * 1.7976931348623157e308),
        JSONValue::Number(-sign * 1.7976931348623157e308), JSONValue::Number(sign * 5e-324)});
  }
  std::string wide = R"({"status":"success","columns":[)";
  std::string row = "[";
  for (int i = 0; i < 200; ++i) {
    wide += (i ? "," : "") + std::string(R"({"name":"column)") + std::to_string(i) + R"("})";
    // Written with six decimals, so the longest number in the JSON has 27 characters.
    row += (i ? "," : "") + std::to_string(i * 1e17);
  }
  // Closed before the rows are added, so this answer has columns but no values.
  const std::string header_only = wide + "]}";
  wide += "],\"values\":[" + row + "]," + row + "]]}";
  const struct {
    const char* name;
    PowerQueryAnswer answer;
    const char* footer;  // the last line, when columns are left out at 40
  } cases[] = {
      {"extremes", Decoded(kExtremes), "--output csv or json shows them all\n"},
      {"non-finite", PowerQueryAnswer::FromRecord(odd), ""},
      {"200 columns", Decoded(wide), "--output csv or json shows them all\n"},
      {"200 columns without rows", Decoded(header_only), "--output csv or json shows them all\n"},
  };
  for (const auto& c : cases) {
    for (int width : {40, 41, 80, 132}) {
      Display d;
      d.width = width;
      StringWriter out;
      OutputPowerQueryTable(out, c.answer, d);
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      ExpectFits(out.text(), width);
      // A wider display may have room for every column and then needs no footer.
      if (width == 40) {
        EXPECT_TRUE(out.text().ends_with(c.footer)) << out.text();
      }
    }
  }
  // Counts of any size, in a facet table.
  Display d;
  // The largest and smallest int64 add up to -1, so the shares mean little here and only the width
  // is checked.
  d.width = 40;
  StringWriter facets;
  OutputFacetTable(facets, {{std::string(60, 'v'), INT64_MAX}, {"min", INT64_MIN}, {"zero", 0}}, d);
  ExpectFits(facets.text(), 40);
}

// A numeric COLUMNS wins over the terminal's own width and is held between 40 and kMaxWidth;
// failing that the terminal's columns count, or 80 when it reports 0. The locale comes from
// LC_ALL, LC_CTYPE or LANG, an empty LC_ALL being passed over. Colour needs a terminal, NO_COLOR
// unset or empty, and a TERM other than dumb.
TEST(Display, WidthLocaleAndColourFromTheEnvironment) {
  // Without a locale named, the system's default.
  const bool kNone = kUnnamedLocaleIsUTF8;
  const struct {
    std::map<std::string, std::string> vars;
    bool terminal;
    int columns;
    int width;
    bool unicode, color;
  } cases[] = {
      {{{"LANG", "C.UTF-8"}}, true, 0, 80, true, true},
      {{{"COLUMNS", "132"}, {"LANG", "en_US.utf8"}}, true, 100, 132, true, true},
      {{{"COLUMNS", "wide"}}, true, 100, 100, kNone, true},
      {{{"COLUMNS", "12"}}, false, 0, 40, kNone, false},
      {{{"COLUMNS", "99999999999"}}, false, 0, Display::kMaxWidth, kNone, false},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false, 0, 80, false, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "de_DE.UTF-8"}, {"LANG", "C"}}, false, 0, 80, true, false},
      {{{"NO_COLOR", "1"}}, true, 0, 80, kNone, false},
      {{{"NO_COLOR", ""}}, true, 0, 80, kNone, true},  // empty counts as unset
      {{{"TERM", "dumb"}}, true, 0, 80, kNone, false},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    env.vars = c.vars;
    FakeTerminal terminal;
    terminal.stdout_is_character_device = c.terminal;
    terminal.columns = c.columns;
    const Display d = DisplayFor(env, terminal);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.unicode, c.unicode);
    EXPECT_EQ(d.color, c.color);
  }
}

}  // namespace
}  // namespace sedgeway
