#include "cli/render/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render/display.h"
#include "cli/render/text_width.h"
#include "platform/io/fake_terminal.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"

namespace sedgeway {
namespace {

TEST(Table, ColumnsFitTheDisplay) {
  const struct {
    std::vector<int> natural;
    int width;
    std::vector<int> widths;
  } cases[] = {
      {{5, 10}, 80, {5, 10}},                        // fits as they are
      {{100, 3}, 80, {40, 3}},                       // capped at half the display
      {{30, 30, 30}, 40, {12, 12, 12}},              // the widest cut in turn
      {{9, 9, 9, 9, 9, 9}, 40, {6, 6, 6, 6, 6, 6}},  // no narrower than 6
      {{3, 3}, 40, {3, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitColumns(c.natural, c.width), c.widths);
}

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
    terminal.stdout_is_terminal = c.terminal;
    terminal.columns = c.columns;
    const Display d = DisplayFor(env, terminal);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.unicode, c.unicode);
    EXPECT_EQ(d.color, c.color);
  }
}

}  // namespace
}  // namespace sedgeway
