#ifndef SEDGEWAY_SERVICES_CONFIG_CONFIG_TEST_SUPPORT_H_
#define SEDGEWAY_SERVICES_CONFIG_CONFIG_TEST_SUPPORT_H_

// The fixtures the settings tests share.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/io/output.h"
#include "platform/log/logger.h"
#include "platform/os/fake_env.h"
#include "services/config/config.h"

namespace sedgeway {

inline constexpr char kHome[] = "/home/user";
inline constexpr char kWork[] = "/srv/work";

// Resolves settings against a made-up environment: no variables, a home and a
// working directory that hold no files until a test writes them.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    env_.home = kHome;
    env_.cwd = kWork;
  }

  void Write(const std::string& path, std::string content) {
    env_.files[path] = {.content = std::move(content)};
  }

  // Settings resolved from what the test set up; fails the test on error.
  Config Load() const {
    Config c;
    const Error err = NewWithoutValidation(env_, &c);
    EXPECT_FALSE(err) << err.Text();
    return c;
  }

  FakeEnvironment env_;
};

// Takes the log lines, for its own life.
struct CapturedStderr : StringWriter {
  CapturedStderr() { SetLogWriter(this); }
  ~CapturedStderr() { SetLogWriter(nullptr); }
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CONFIG_CONFIG_TEST_SUPPORT_H_
