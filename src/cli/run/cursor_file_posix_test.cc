/*
 * Runs CursorFile against real files whose modes, owners and types are set up through POSIX calls,
 * and checks both the refusal text and what is left on disk. The tests that expect a refusal build
 * the obstacle first, call Open on a fresh or unused CursorFile, and compare the whole message,
 * which shows at which step Open stopped: reading the file, trying to create beside it, or taking
 * the lock. Two tests go on to Save, one to see the modes it leaves and one to make the write
 * itself fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/run/cursor_file.h"
#include "cli/run/cursor_file_test_support.h"

// The cursor file tests that need what only a POSIX system shows: file
// modes, pipes, permissions, owners and symbolic links any user can make.

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

// The files opened here hold at most a bare token when they get past the parser, and such a file
// is tied to no query, so these values never cause a refusal themselves.
const CursorIdentity kQuery = {{"command", "query"}, {"filter", "x"}};

TEST_F(CursorFileTest, SaveMakesTheFileOwnerOnly) {
  const std::string path = Path("cursor");
  Write(path, "old-token\n");
  // Set with chmod because the umask does not alter it: the file surely starts at 0644, and 0600
  // afterwards can only come from the save.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  CursorFile file;
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
  ASSERT_FALSE(file.Save("new-token"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((path + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link planted where the cursor file would be, to a file or to nothing, is
// never followed: neither it nor what it names is read or replaced, and no
// lock file appears beside it. Nor is a link in the lock file's place.
TEST_F(CursorFileTest, SymbolicLinksAreRefusedAndLeftAlone) {
  // One printable line would parse as a bare token, so if the link were followed Open would accept
  // it; only the link check can refuse it.
  const std::string target = Path("settings");
  Write(target, "secret-token\n");
  const std::string link = Path("link");
  fs::create_symlink(target, link);
  const std::string dangling = Path("dangling");
  fs::create_symlink(Path("nowhere"), dangling);
  // The cursor file itself is missing, which Open accepts, so this case gets as far as the lock
  // before it is refused.
  const std::string locked_by_link = Path("cursor");
  fs::create_symlink(target, locked_by_link + ".lock");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {link, "invalid cursor file: " + link + ": a symbolic link, which is not followed"},
      {dangling, "invalid cursor file: " + dangling + ": a symbolic link, which is not followed"},
      {locked_by_link, "invalid cursor file: " + locked_by_link + ": its lock file " +
                           locked_by_link + ".lock is a symbolic link, which is not followed"},
  };
  // Counted after the setup and before the first Open, so a lock or temporary file left by a
  // refused case changes the number.
  const size_t entries = Entries();
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, kQuery, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 6);
    EXPECT_EQ(err.AsSedgeway()->message(), c.message);
  }
  EXPECT_EQ(Entries(), entries);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(Path("nowhere")));
  EXPECT_EQ(Read(target), "secret-token\n");
}

// Even the superuser leaves another user's cursor (or lock file) alone.
TEST_F(CursorFileTest, AnotherUsersFileIsRefusedAndLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
  const std::string theirs = Path("theirs");
  Write(theirs, "their-token\n");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const std::string mine = Path("mine");
  // Only the lock file exists: the missing cursor passes the first read, and the refusal comes
  // from the lock's owner.
  Write(mine + ".lock", "");
  ASSERT_EQ(chown((mine + ".lock").c_str(), 65534, 65534), 0);
  CursorFile file;
  Error err = CursorFile::Open(theirs, kQuery, &file);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->message(),
            "invalid cursor file: " + theirs + ": owned by another user (uid 65534)");
  err = CursorFile::Open(mine, kQuery, &file);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->message(), "invalid cursor file: " + mine + ": its lock file " +
                                             mine + ".lock is owned by another user (uid 65534)");
  struct stat st;
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(Read(theirs), "their-token\n");
  // The owner is checked by the read that comes before locking, so no lock file has been made yet.
  EXPECT_FALSE(fs::exists(theirs + ".lock"));
}

TEST_F(CursorFileTest, RefusesWhatItCannotUseAndLeavesItAlone) {
  const std::string text_dir = Path("dir");
  fs::create_directory(text_dir);
  const std::string binary = Path("binary");
  // The length is given because a string built from the bare literal would end at the first zero
  // byte, leaving an empty file, which Open accepts.
  Write(binary, std::string("\x00\x01\x02", 3));
  const std::string lines = Path("lines");
  Write(lines, "a\nb\n");
  const std::string big = Path("big");
  // Also far over the token limit of 1048576 bytes, but the parser checks the size of the whole
  // text first, so the message names the file limit.
  Write(big, std::string(kMaxCursorBytes + 10, 'x'));
  const std::string fifo = Path("fifo");
  // A plain open of a pipe for reading waits for a writer, and there is none: a reader that did
  // not avoid this would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing folder reads as a missing file, so the refusal comes from the attempt to create
  // beside it; a path below a regular file fails earlier, in the read.
  const std::string missing = Path("no/such/dir/cursor");
  const std::string lock_is_dir = Path("lock-is-dir");
  fs::create_directory(lock_is_dir + ".lock");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"", "cursor file name cannot be empty"},
      {text_dir, "invalid cursor file: " + text_dir + ": not a regular file"},
      {fifo, "invalid cursor file: " + fifo + ": not a regular file"},
      {binary, "invalid cursor file: " + binary + ": binary data at byte 0"},
      {lines, "invalid cursor file: " + lines + ": its second line is not \"sedgeway-cursor=1\""},
      {big, "invalid cursor file: " + big + ": larger than 4194304 bytes"},
      {missing, "cannot write cursor file: " + missing + ": No such file or directory"},
      {lock_is_dir, "cannot write cursor lock file: " + lock_is_dir + ".lock: Is a directory"},
      {binary + "/under-a-file",
       "cannot read cursor file: " + binary + "/under-a-file: Not a directory"},
  };
  const size_t entries = Entries();
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, kQuery, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->type(), kValidationError);
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 6);
    EXPECT_EQ(err.AsSedgeway()->message(), c.message);
  }
  EXPECT_EQ(Read(lines), "a\nb\n");
  EXPECT_EQ(Entries(), entries);
}

// A cursor file fit for use at the start that cannot be written later (its
// disk full, its folder gone) fails the run as the system's failure, naming
// the file; nothing is left half written.
TEST_F(CursorFileTest, ASaveThatFailsIsAResourceErrorNamingTheFile) {
  const std::string folder = Path("gone");
  fs::create_directory(folder);
  const std::string path = folder + "/cursor";
  CursorFile file;
  // Passes with no cursor file there, but leaves the lock file in the folder, which can be removed
  // while the lock is held.
  ASSERT_FALSE(CursorFile::Open(path, kQuery, &file));
  fs::remove_all(folder);
  // The token must not be empty: with nothing on disk and nothing to keep, Save would return
  // success without trying to write.
  const Error err = file.Save("t1");
  const SedgewayError* se = err.AsSedgeway();
  ASSERT_NE(se, nullptr) << err.Text();
  EXPECT_EQ(se->type(), kResourceError);
  EXPECT_EQ(se->GetExitCode(), 1);
  EXPECT_EQ(se->message(), "cannot write cursor file: " + path + ": No such file or directory");
  EXPECT_EQ(
      se->suggestion(),
      "Make room on its disk (or check the device), then run again with the same cursor file");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CursorFileTest, PermissionsAreHonoured) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string unreadable = Path("unreadable");
  Write(unreadable, "t\n");
  // Write permission alone: the first read fails, before the lock is tried.
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  const std::string read_only = Path("read-only");
  Write(read_only, "t\n");
  // The folder still allows the file to be replaced by a rename, so only the explicit write check,
  // made after the second read, refuses it.
  ASSERT_EQ(chmod(read_only.c_str(), 0400), 0);
  const std::string locked_dir = Path("locked");
  fs::create_directory(locked_dir);
  // The folder can be searched but not added to: the cursor reads as missing, then creating beside
  // it fails, and the message names the cursor rather than its lock.
  ASSERT_EQ(chmod(locked_dir.c_str(), 0500), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {unreadable, "cannot read cursor file: " + unreadable + ": Permission denied"},
      {read_only, "cannot write cursor file: " + read_only + ": Permission denied"},
      {locked_dir + "/cursor",
       "cannot write cursor file: " + locked_dir + "/cursor: Permission denied"},
  };
  // Entries are not counted here, since the read-only case is refused after its lock file has been
  // made, and that file stays.
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, kQuery, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->message(), c.message);
  }
  // Removing anything inside a folder needs write permission on it, so the mode is restored for
  // whoever clears the test's files.
  chmod(locked_dir.c_str(), 0700);
}

}  // namespace
}  // namespace sedgeway
