/*
 * Checks that what a terminal would act on comes out as visible escapes and that other text is
 * unchanged. TerminalSafe is first compared with literal results, then serves as the reference for
 * a TerminalEscaper fed the same text in pieces. Finish ends each run, because a sequence cut off
 * at the end is not output before it.
 */
#include "base/format/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sedgeway {
namespace {

TEST(TerminalSafeTest, EscapesWhatActsOnATerminalAndNothingElse) {
  const struct {
    // A std::string, so that the row with an embedded NUL can give its length.
    std::string in;
    const char* want;
  } cases[] = {
      {"plain text, caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "plain text, caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b]52;c;aGk=\x07", R"(\x1b]52;c;aGk=\x07)"},  // clipboard write
      {"\x1b]0;title\x1b\\", R"(\x1b]0;title\x1b\)"},   // window title
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},            // clear screen
      {"ok\rforged\b\b", R"(ok\x0dforged\x08\x08)"},    // overwrite a line
      {std::string("nul\0!", 5), R"(nul\x00!)"},
      {"del\x7f", R"(del\u007f)"},
      {"\xC2\x9B"
       "31m",
       R"(\u009b31m)"},                                        // 8-bit CSI
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},  // C1 range, then NBSP stays
      {"\xE2\x80\xAE"
       "txt.exe",
       R"(\u202etxt.exe)"},  // right-to-left override
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", R"(\u202a\u202b\u202c\u202d)"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R"(\u2066\u2067\u2068\u2069)"},
      {"\xE2\x80\x8F\xE2\x80\xA8", "\xE2\x80\x8F\xE2\x80\xA8"},  // marks and separators stay
      {"\x9b\xff", R"(\x9b\xff)"},                               // bytes that are not UTF-8
      {"\xC0\x9B", R"(\xc0\x9b)"},                               // an overlong ESC
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.in), c.want) << c.in;
  }
}

TEST(TerminalEscaperTest, SequencesCutBetweenPiecesAreJoined) {
  // The literal is split because a \x escape takes in all hex digits that follow it: the b after
  // \x9B would become part of the number.
  const std::string text =
      "a\xC2\x9B"
      "b\xE2\x80\xAE"
      "c\xF0\x9F\x98\x80"
      "d\xC3\xA9";
  const std::string whole = TerminalSafe(text);
  // The two loops try each split into three pieces, empty ones included. The four-byte character
  // can therefore be spread over three calls, where bytes already held must be joined with the
  // next piece and held again.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
      TerminalEscaper e;
      std::string out;
      e.Append(&out, std::string_view(text).substr(0, cut));
      e.Append(&out, std::string_view(text).substr(cut, cut2 - cut));
      e.Append(&out, std::string_view(text).substr(cut2));
      e.Finish(&out);
      EXPECT_EQ(out, whole) << cut << " " << cut2;
    }
  }
}

TEST(TerminalEscaperTest, AnUnfinishedSequenceAtTheEndIsEscaped) {
  TerminalEscaper e;
  std::string out;
  // E2 announces three bytes and only two are there, so both are held back.
  e.Append(&out, "x\xE2\x80");
  EXPECT_EQ(out, "x");
  e.Finish(&out);
  EXPECT_EQ(out, R"(x\xe2\x80)");
  e.Finish(&out);  // nothing held any more
  EXPECT_EQ(out, R"(x\xe2\x80)");
}

}  // namespace
}  // namespace sedgeway
