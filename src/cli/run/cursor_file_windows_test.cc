#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run/cursor_file.h"
#include "cli/run/cursor_file_test_support.h"

namespace sedgeway {
namespace {

// What Windows has in place of the POSIX cases: a folder, a device name, a
// folder that is not there.
TEST_F(CursorFileTest, RefusesWhatItCannotUseOnWindows) {
  const std::string dir = Path("dir");
  std::filesystem::create_directory(dir);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir, "invalid cursor file: " + dir + ": not a regular file"},
      {"NUL", "invalid cursor file: NUL: not a regular file"},
      {Path("no\\such\\dir\\cursor"),
       "cannot write cursor file: " + Path("no\\such\\dir\\cursor") + ": "},
  };
  const size_t entries = Entries();
  for (const auto& c : cases) {
    CursorFile file;
    const Error err = CursorFile::Open(c.path, {{"command", "query"}}, &file);
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.path;
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 6);
    // The system's own reason follows the path.
    EXPECT_EQ(err.AsSedgeway()->message().rfind(c.message, 0), 0u) << err.AsSedgeway()->message();
  }
  EXPECT_EQ(Entries(), entries);
}

}  // namespace
}  // namespace sedgeway
