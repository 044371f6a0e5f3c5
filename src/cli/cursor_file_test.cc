#include "cli/cursor_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(err.AsSedgeway()->cause().Text(), c.why);
    EXPECT_EQ(token, "unchanged");
  }
}

class CursorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cursor-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the directory, to see that nothing was left behind.
  size_t Entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(CursorFileTest, MissingOrEmptyFileStartsFromTheBeginning) {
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

TEST_F(CursorFileTest, SaveReplacesTheFileWholeWithModeOwnerOnly) {
  const std::string path = Path("cursor");
  Write(path, "old-token\n");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, &file));
  EXPECT_EQ(file.token(), "old-token");

  ASSERT_FALSE(file.Save("new-token"));
  EXPECT_EQ(Read(path), "new-token\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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

TEST_F(CursorFileTest, SaveGoesThroughASymbolicLink) {
  const std::string real = Path("real");
  const std::string link = Path("link");
  Write(real, "a\n");
  fs::create_symlink(real, link);
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(link, &file));
  ASSERT_FALSE(file.Save("b"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "b\n");
}

TEST_F(CursorFileTest, TokenThatCannotBeReadBackIsNotWritten) {
  const std::string path = Path("cursor");
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, &file));
  const Error err = file.Save("two\nlines");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("cannot keep the continuation token in cursor file"), std::string::npos)
      << err.Text();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(CursorFileTest, RefusesWhatItCannotUseAndLeavesItAlone) {
  const std::string text_dir = Path("dir");
  fs::create_directory(text_dir);
  const std::string binary = Path("binary");
  Write(binary, std::string("\x00\x01\x02", 3));
  const std::string lines = Path("lines");
  Write(lines, "a\nb\n");
  const std::string big = Path("big");
  Write(big, std::string(kMaxCursorBytes + 10, 'x'));
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"", "cursor file name cannot be empty"},
      {text_dir, "invalid cursor file: " + text_dir},
      {fifo, "invalid cursor file: " + fifo},
      {binary, "invalid cursor file: " + binary},
      {lines, "invalid cursor file: " + lines},
      {big, "invalid cursor file: " + big},
      {Path("no/such/dir/cursor"), "cannot write cursor file: " + Path("no/such/dir/cursor")},
      {binary + "/under-a-file", "cannot read cursor file: " + binary + "/under-a-file"},
  };
  const size_t entries = Entries();
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->type(), kValidationError);
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 6);
    EXPECT_EQ(err.AsSedgeway()->message(), c.message);
  }
  EXPECT_EQ(Read(lines), "a\nb\n");
  EXPECT_EQ(Entries(), entries);
}

TEST_F(CursorFileTest, PermissionsAreHonoured) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string unreadable = Path("unreadable");
  Write(unreadable, "t\n");
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const std::string read_only = Path("read-only");
  Write(read_only, "t\n");
  ASSERT_EQ(chmod(read_only.c_str(), 0400), 0);
  const std::string locked_dir = Path("locked");
  fs::create_directory(locked_dir);
  ASSERT_EQ(chmod(locked_dir.c_str(), 0500), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {unreadable, "cannot read cursor file: " + unreadable},
      {read_only, "cannot write cursor file: " + read_only},
      {locked_dir + "/cursor", "cannot write cursor file: " + locked_dir + "/cursor"},
  };
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->message(), c.message);
  }
  chmod(locked_dir.c_str(), 0700);
}

}  // namespace
}  // namespace sedgeway
