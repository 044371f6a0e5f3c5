#ifndef SEDGEWAY_CLI_RUN_CURSOR_FILE_TEST_SUPPORT_H_
#define SEDGEWAY_CLI_RUN_CURSOR_FILE_TEST_SUPPORT_H_

// The fixture the cursor file tests share: a fresh temporary directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace sedgeway {

class CursorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new directory of the test's own; a name already taken is tried again.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path dir =
          std::filesystem::temp_directory_path() / ("cursor-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir)) dir_ = dir;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                             std::filesystem::directory_iterator()));
  }

  std::filesystem::path dir_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_CURSOR_FILE_TEST_SUPPORT_H_
