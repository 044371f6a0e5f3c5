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

std::vector<std::string> Texts(const std::vector<Glyph>& glyphs) {
  std::vector<std::string> texts;
  for (const Glyph& g : glyphs) texts.push_back(g.text + "/" + std::to_string(g.width));
  return texts;
}

TEST(TextWidth, GlyphsKeepMarksWithTheirCharacterAndEscapeWhatATerminalActsOn) {
  const struct {
    std::string text;
    std::vector<std::string> glyphs;
  } cases[] = {
      {"e\u0301x", {"e\u0301/1", "x/1"}},
      {"日本", {"日/2", "本/2"}},
      {"\U0001F469\u200D\U0001F4BB", {"\U0001F469\u200D\U0001F4BB/2"}},  // one emoji
      {"a\x1b[2J", {"a/1", "\\x1b/4", "[/1", "2/1", "J/1"}},
      {"\n\t\r", {"\\n/2", "\\t/2", "\\x0d/4"}},
      {"\xff\u202e", {"\\xff/4", "\\u202e/6"}},
      {"\x1b\u0301", {"\\x1b/4", "\u0301/0"}},  // a mark never joins an escape
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(CellGlyphs(c.text)), c.glyphs) << c.text;
}

TEST(TextWidth, CutsWholeGlyphsBeforeTheEllipsis) {
  const struct {
    std::string text;
    int width;
    std::string_view ellipsis;
    std::string out;
    int used;
  } cases[] = {
      {"abcdef", 6, "…", "abcdef", 6},  {"abcdef", 5, "…", "abcd…", 5},
      {"日本語", 6, "…", "日本語", 6},  {"日本語", 5, "…", "日本…", 5},
      {"日本語", 4, "…", "日…", 3},     {"e\u0301e\u0301e\u0301", 2, "…", "e\u0301…", 2},
      {"abcdef", 5, "...", "ab...", 5}, {"abcdef", 2, "...", "", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(AppendCut(&out, CellGlyphs(c.text), c.width, c.ellipsis), c.used) << c.text;
    EXPECT_EQ(out, c.out) << c.text << " in " << c.width;
  }
}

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
      {{{"NO_COLOR", ""}}, true, 0, 80, kNone, false},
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
