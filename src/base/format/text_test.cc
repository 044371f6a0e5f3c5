#include "base/format/text.h"

#include <gtest/gtest.h>

namespace sedgeway {
namespace {

TEST(TextTest, DecodeRuneRejectsMalformedSequences) {
  struct Case {
    std::string in;
    char32_t rune;
    int size;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x80\xa8", 0x2028, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xff", kRuneError, 1},
      {"\xc0\xaf", kRuneError, 1},          // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xe2\x80", kRuneError, 1},          // truncated
  };
  for (const Case& c : cases) {
    int size = 0;
    EXPECT_EQ(DecodeRune(c.in, &size), c.rune) << c.in;
    EXPECT_EQ(size, c.size) << c.in;
  }
}

TEST(TextTest, TrimAndSplitUseUnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\xc2\xa0x y\xe3\x80\x80\n"), "x y");
  EXPECT_EQ(TrimSpace("\xc2\x85"), "");
  EXPECT_EQ(TrimSpace("\xc3\xa9"), "\xc3\xa9");  // é is no space, though its last byte is 0xA9
  EXPECT_EQ(TrimSpace("a\xff"), "a\xff");
  const std::vector<std::string_view> fields = Fields("  less   -RF\t");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "less");
  EXPECT_EQ(fields[1], "-RF");
  EXPECT_TRUE(Fields(" \t ").empty());
  const std::vector<std::string_view> parts = Split("a,,b", ',');
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(Split("", ',').size(), 1u);
}

}  // namespace
}  // namespace sedgeway
