#include <gtest/gtest.h>

#include "base/format/text.h"

namespace sedgeway {
namespace {

TEST(GoQuoteTest, EscapesLikeGo) {
  const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ 'x'", R"("say \"hi\" \\ 'x'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},  // printable stays
      {"\xC2\xA0", R"("\u00a0")"},                                   // no-break space
      {"\xC2\xAD", R"("\u00ad")"},                                   // soft hyphen
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xEF\xBB\xBF", R"("\ufeff")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},       // tag character (format)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji is a symbol
      {"\xFF\xC3", R"("\xff\xc3")"},                 // invalid bytes
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},          // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GoQuote(c.in), c.want) << c.in;
  }
}

TEST(GoQuoteTest, QuotesSingleCharacters) {
  EXPECT_EQ(GoQuoteRune('x'), "'x'");
  EXPECT_EQ(GoQuoteRune('\''), R"('\'')");
  EXPECT_EQ(GoQuoteRune('"'), "'\"'");
  EXPECT_EQ(GoQuoteRune('\n'), R"('\n')");
  EXPECT_EQ(GoQuoteRune(0), R"('\x00')");
  EXPECT_EQ(GoQuoteRune(0xC3), "'\xC3\x83'");  // a high byte taken as U+00C3
  EXPECT_EQ(GoQuoteRune(0xD800), "'\xEF\xBF\xBD'");
}

TEST(IsPrintRuneTest, FollowsUnicodeCategories) {
  EXPECT_TRUE(IsPrintRune(' '));
  EXPECT_TRUE(IsPrintRune('~'));
  EXPECT_FALSE(IsPrintRune(0x7F));
  EXPECT_FALSE(IsPrintRune(0xA0));
  EXPECT_TRUE(IsPrintRune(0xA1));
  EXPECT_FALSE(IsPrintRune(0x2000));  // en quad: space other than ASCII
  EXPECT_TRUE(IsPrintRune(0x0301));   // combining mark
  EXPECT_FALSE(IsPrintRune(0x0378));  // unassigned
  EXPECT_FALSE(IsPrintRune(0xE000));  // private use
  EXPECT_TRUE(IsPrintRune(0x1F600));
  EXPECT_FALSE(IsPrintRune(0x10FFFF));
}

}  // namespace
}  // namespace sedgeway
