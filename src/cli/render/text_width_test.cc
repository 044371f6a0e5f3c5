#include "cli/render/text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      // As a terminal that draws whole clusters shows them: a skin tone
      // joins its emoji, a variation selector picks emoji (2) or text (1)
      // style, conjoining jamo make one syllable.
      {"\U0001F44D\U0001F3FDx", {"\U0001F44D\U0001F3FD/2", "x/1"}},
      {"\U0001F3FD", {"\U0001F3FD/2"}},  // a skin tone alone
      {"\u26A0\uFE0F", {"\u26A0\uFE0F/2"}},
      {"\u26A0\uFE0E", {"\u26A0\uFE0E/1"}},
      {"\u231A\uFE0E\u231A", {"\u231A\uFE0E/1", "\u231A/2"}},
      {"1\uFE0F\u20E3", {"1\uFE0F\u20E3/2"}},  // a keycap
      {"a\uFE0F", {"a\uFE0F/1"}},              // no emoji style to pick
      {"\u1100\u1161\u11A8\u1100\u1161", {"\u1100\u1161\u11A8/2", "\u1100\u1161/2"}},
      {"\uAC00\u11A8", {"\uAC00\u11A8/2"}},
      {"\U0001F1EF\U0001F1F5\U0001F1EF", {"\U0001F1EF\U0001F1F5/2", "\U0001F1EF/1"}},  // a flag
      {"\U0001F469\U0001F3FD\u200D\U0001F4BB", {"\U0001F469\U0001F3FD\u200D\U0001F4BB/2"}},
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

TEST(TextWidth, TheProgramsOwnTextMeasuresAsCellsDo) {
  for (const char* text : {"\U0001F44D\U0001F3FD", "\u26A0\uFE0F", "\u1100\u1161\u11A8", "e\u0301",
                           "\u2502\u2588 x", "\U0001F1EF\U0001F1F5"}) {
    EXPECT_EQ(DisplayWidth(text), WidthOf(CellGlyphs(text))) << text;
  }
  EXPECT_EQ(DisplayWidth("\U0001F44D\U0001F3FD \u26A0\uFE0F \u1100\u1161\u11A8"), 8);
}

TEST(TextWidth, CutsClustersWhole) {
  std::string out;
  EXPECT_EQ(AppendCut(&out, CellGlyphs("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FDab"), 4, "\u2026"),
            3);
  EXPECT_EQ(out, "\U0001F44D\U0001F3FD\u2026");
}

TEST(TextWidth, WrapsBetweenPhrasesThenPartsNeverWithinOne) {
  const struct {
    std::vector<Phrase> phrases;
    int indent, width;
    std::string out;
  } cases[] = {
      // Fits: one line, as joined.
      {{Words("60 buckets of 10m,"), Words("2 per column")},
       4,
       40,
       "    60 buckets of 10m, 2 per column\n"},
      // Between phrases first, the rest two further in.
      {{Words("60 buckets of 10m,"), Words("2 per column"), Words("(the highest shown)")},
       4,
       40,
       "    60 buckets of 10m, 2 per column\n      (the highest shown)\n"},
      // A phrase too long for a line of its own breaks between its parts.
      {{{"max -1.2345678901234567e-308"}, {"at 2026-12-15", "00:00:00.000 UTC"}},
       12,
       40,
       "            max -1.2345678901234567e-308\n              at 2026-12-15\n"
       "              00:00:00.000 UTC\n"},
      // A part wider than any line has one to itself.
      {{Words("a"), {std::string(12, 'x')}, Words("b")}, 0, 10, "a\n  xxxxxxxxxxxx\n  b\n"},
      // Columns, not bytes: the indent 2, 日本 4, a blank, ⚠️ 2.
      {{Words("\u65E5\u672C \u26A0\uFE0F"), Words("x")},
       2,
       9,
       "  \u65E5\u672C \u26A0\uFE0F\n    x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.phrases, c.indent, c.width), c.out);
}

}  // namespace
}  // namespace sedgeway
