/*
 * Checks opening and saving of cursor files against real file modes, links, pipes and directories
 * that deny access. An Error is true when it holds a failure, so ASSERT_FALSE around Open or Save
 * means that the call must succeed. The refusal tests compare exact messages, which tell an
 * invalid file from one that cannot be read or written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/cursor_file.h"
#include "cli/cursor_file_test_support.h"

// The cursor file tests that need what only a POSIX system shows: file
// modes, pipes, permissions and symbolic links any user can make.

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

TEST_F(CursorFileTest, SaveMakesTheFileOwnerOnly) {
  const std::string path = Path("cursor");
  Write(path, "old-token\n");
  // Starts from a wider mode, so that the 0600 seen at the end can only come from the save.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, &file));
  ASSERT_FALSE(file.Save("new-token"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CursorFileTest, SaveGoesThroughASymbolicLink) {
  const std::string real = Path("real");
  const std::string link = Path("link");
  Write(real, "a\n");
  fs::create_symlink(real, link);
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(link, &file));
  ASSERT_FALSE(file.Save("b"));
  // Both halves count: the link must still be a link, and the new token must be in the file it
  // points to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "b\n");
}

TEST_F(CursorFileTest, RefusesWhatItCannotUseAndLeavesItAlone) {
  const std::string text_dir = Path("dir");
  fs::create_directory(text_dir);
  const std::string binary = Path("binary");
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty, which is a valid file with no token.
  Write(binary, std::string("\x00\x01\x02", 3));
  const std::string lines = Path("lines");
  Write(lines, "a\nb\n");
  const std::string big = Path("big");
  Write(big, std::string(kMaxCursorBytes + 10, 'x'));
  const std::string fifo = Path("fifo");
  // Nobody writes to this pipe, so an open that waited for a writer would hang the test instead of
  // failing it.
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
  // Counted after the setup, so that a file left behind by a refused Open shows up as a
  // difference.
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
  // Write permission alone: the file exists but reading it fails.
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const std::string read_only = Path("read-only");
  Write(read_only, "t\n");
  // The token can be read here. Replacing the file by a rename would need only a writable
  // directory, so the refusal has to come from Open's check of the file itself.
  ASSERT_EQ(chmod(read_only.c_str(), 0400), 0);
  const std::string locked_dir = Path("locked");
  fs::create_directory(locked_dir);
  // The directory can be searched but takes no new files, so the missing cursor passes the read
  // step and fails the check for creating a file beside it.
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
