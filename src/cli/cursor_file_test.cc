/*
 * Checks the cursor text parser by itself, then the cycle of opening, saving and opening again on
 * files in a scratch directory. Counting the directory's entries shows that neither a refused nor
 * a finished operation leaves a stray file behind.
 */
#include "cli/cursor_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cursor_file_test_support.h"

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

// The cases sit on both sides of the size limit: 65535 letters and a newline make exactly 65536
// bytes and pass, 65537 letters fail. Offsets in the errors count bytes from 0, so "ab\0c" fails
// at byte 2.
TEST(ParseCursorTextTest, OneLineOfTextIsAToken) {
  const struct {
    std::string text;
    std::string token;  // when `why` is empty
    std::string why;    // the cause of the error otherwise
  } cases[] = {
      {"", "", ""},
      {"\n", "", ""},
      {"abc", "abc", ""},
      {"abc\n", "abc", ""},
      {"abc\r\n", "abc", ""},
      {"sw2-h-1-2-3-4=", "sw2-h-1-2-3-4=", ""},
      {"caf\xc3\xa9 token", "caf\xc3\xa9 token", ""},
      {std::string(kMaxCursorBytes - 1, 'a') + "\n", std::string(kMaxCursorBytes - 1, 'a'), ""},
      {"a\nb", "", "more than one line"},
      {"a\n\n", "", "more than one line"},
      {"\n\n", "", "more than one line"},
      {std::string("ab\0c", 4), "", "binary data at byte 2"},
      {"a\tb", "", "binary data at byte 1"},
      {"a\rb\n", "", "binary data at byte 1"},
      {"\x7f", "", "binary data at byte 0"},
      {"ok\xff", "", "binary data at byte 2"},
      {std::string(kMaxCursorBytes + 1, 'a'), "", "larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // A value no case produces, so that the failing cases can prove the output is left untouched.
    std::string token = "unchanged";
    const Error err = ParseCursorText("f", c.text, &token);
    if (c.why.empty()) {
      EXPECT_FALSE(err) << err.Text();
      EXPECT_EQ(token, c.token);
      continue;
    }
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.why;
    EXPECT_EQ(err.AsSedgeway()->type(), kValidationError);
    EXPECT_EQ(err.AsSedgeway()->message(), "invalid cursor file: f");
    // The message names only the file; the reason is carried by the cause.
    EXPECT_EQ(err.AsSedgeway()->cause().Text(), c.why);
    EXPECT_EQ(token, "unchanged");
  }
}

TEST_F(CursorFileTest, MissingOrEmptyFileStartsFromTheBeginning) {
  // The order matters, because both rounds share one directory: the missing file has to come
  // first, while the directory still holds 0 entries.
  for (const bool exists : {false, true}) {
    const std::string path = Path(exists ? "empty" : "missing");
    if (exists) Write(path, "");
    CursorFile file;
    ASSERT_FALSE(CursorFile::Open(path, &file));
    EXPECT_EQ(file.token(), "");
    // Opening wrote nothing: no file appeared, none was left beside it.
    EXPECT_EQ(fs::exists(path), exists);
    EXPECT_EQ(Entries(), exists ? 1u : 0u);
  }
}

TEST_F(CursorFileTest, SaveReplacesTheFileWhole) {
  const std::string path = Path("cursor");
  Write(path, "old-token\n");
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, &file));
  EXPECT_EQ(file.token(), "old-token");

  ASSERT_FALSE(file.Save("new-token"));
  EXPECT_EQ(Read(path), "new-token\n");
  EXPECT_EQ(Entries(), 1u);  // no temporary file left over
  EXPECT_EQ(file.token(), "new-token");

  // An empty token never replaces one: the next run would start over.
  ASSERT_FALSE(file.Save(""));
  EXPECT_EQ(Read(path), "new-token\n");

  // What Save wrote, Open reads.
  CursorFile again;
  ASSERT_FALSE(CursorFile::Open(path, &again));
  EXPECT_EQ(again.token(), "new-token");
}

TEST_F(CursorFileTest, TokenThatCannotBeReadBackIsNotWritten) {
  const std::string path = Path("cursor");
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, &file));
  // Short enough to store, but its newline would make two lines, so the check before writing
  // refuses it. The file did not exist before and must not appear now.
  const Error err = file.Save("two\nlines");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("cannot keep the continuation token in cursor file"), std::string::npos)
      << err.Text();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
}  // namespace sedgeway
