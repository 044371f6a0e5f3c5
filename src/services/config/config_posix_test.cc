#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/config/config.h"
#include "services/config/config_test_support.h"

// The settings tests that need what only a POSIX system's real files show:
// permissions, owners, pipes and devices.

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

// For what only real files show: the fake's home and working directory are
// fresh temporary directories, and its files are the file system's.
class SettingsFromRealFilesTest : public SettingsTest {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/sedgeway-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    env_.real_files = true;
    env_.home = home_.string();
    env_.cwd = work_.string();
  }

  void TearDown() override { fs::remove_all(root_); }

  static void WriteReal(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  fs::path root_, home_, work_;
};

TEST_F(SettingsFromRealFilesTest, UnreadableFileHidesLaterCandidates) {
  // An unreadable file counts as found, so it hides later candidates too.
  WriteReal(work_ / "sedgeway.yaml", "token: never-read\n");
  WriteReal(work_ / "sedgeway.toml", "token: hidden\n");
  fs::permissions(work_ / "sedgeway.toml", fs::perms::none);
  if (!std::ifstream(work_ / "sedgeway.toml")) {  // root reads it anyway
    EXPECT_EQ(Load().Token, "");
  }
}

TEST_F(SettingsFromRealFilesTest, OnlyRegularFilesUpTo64KiBAreRead) {
  constexpr off_t kLimit = 64 << 10;
  WriteReal(work_ / "sedgeway.yaml", "token: never-read\n");
  const fs::path first = work_ / "sedgeway.toml";
  // A file of exactly the limit is read; one byte more and it is not.
  const std::string head = "token: from-file\n";
  WriteReal(first, head + "#" + std::string(kLimit - head.size() - 2, 'x') + "\n");
  EXPECT_EQ(Load().Token, "from-file");
  WriteReal(first, head + "#" + std::string(kLimit - head.size() - 1, 'x') + "\n");
  EXPECT_EQ(Load().Token, "");
  // A large sparse file, a pipe and a device count as found but unreadable:
  // they hide the later candidates and are never waited on.
  WriteReal(first, head);
  ASSERT_EQ(truncate(first.c_str(), off_t{600} << 20), 0);
  EXPECT_EQ(Load().Token, "");
  fs::remove(first);
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  EXPECT_EQ(Load().Token, "");
  fs::remove(first);
  fs::create_symlink("/dev/zero", first);
  EXPECT_EQ(Load().Token, "");
}

// Files that someone else could have written are refused with a warning, as
// git and ssh refuse them, wherever they are found.
TEST_F(SettingsFromRealFilesTest, FilesOthersCouldHaveWrittenAreIgnoredWithAWarning) {
  CapturedStderr err;
  for (const fs::path& dir : {home_ / ".config" / "sedgeway", work_}) {
    const fs::path file = dir / "sedgeway.yaml";
    WriteReal(file, "token: from-file\n");
    // Group-writable is the user's own choice (shared groups); still read.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    err.clear();
    EXPECT_EQ(Load().Token, "from-file") << file;
    EXPECT_EQ(err.text(), "");

    fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
    err.clear();
    EXPECT_EQ(Load().Token, "") << file;
    EXPECT_NE(err.text().find("level=warning"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("ignoring settings file " + file.string() +
                              ": it is writable by every user"),
              std::string::npos)
        << err.text();
    EXPECT_EQ(std::count(err.text().begin(), err.text().end(), '\n'), 1) << err.text();
    fs::remove(file);
  }

  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const fs::path file = work_ / "sedgeway.yaml";
  WriteReal(file, "token: from-file\n");
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);  // nobody
  err.clear();
  EXPECT_EQ(Load().Token, "");
  EXPECT_NE(err.text().find("ignoring settings file " + file.string() +
                            ": it is owned by another user (uid 65534)"),
            std::string::npos)
      << err.text();
  // A file of root's is trusted by every user.
  ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  err.clear();
  EXPECT_EQ(Load().Token, "from-file");
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace sedgeway
