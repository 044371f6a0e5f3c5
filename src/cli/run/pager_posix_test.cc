#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run/pager.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

// Points fd 1 at a fresh temporary file for the life of the fixture, so that
// the pager's output (which goes to the current standard output) can be read.
class PagerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pager_test_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path_ = tmpl;
    fflush(stdout);
    saved_stdout_ = dup(1);
    ASSERT_GE(saved_stdout_, 0);
    ASSERT_EQ(dup2(fd, 1), 1);
    close(fd);
  }

  void TearDown() override {
    RestoreStdout();
    unlink(path_.c_str());
  }

  // Puts the test's own standard output back, so that failure messages are
  // seen; returns what was written to the file.
  std::string RestoreStdout() {
    if (saved_stdout_ >= 0) {
      out_.Flush();
      dup2(saved_stdout_, 1);
      close(saved_stdout_);
      saved_stdout_ = -1;
    }
    return FileText();
  }

  std::string FileText() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // True when fd 1 is the temporary file again.
  bool StdoutIsTheFile() const {
    struct stat a, b;
    return fstat(1, &a) == 0 && stat(path_.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
  }

  // Descriptor 1, buffered as the program's standard output is.
  FdWriter out_{1, 64 * 1024};
  std::string path_;
  int saved_stdout_ = -1;
};

TEST_F(PagerProcessTest, OutputFlowsThroughThePagerAndStdoutIsRestored) {
  out_.Write("before\n");
  auto pager = PagerProcess::Start({"cat"}, out_);
  const bool started = pager != nullptr;
  const bool switched = !StdoutIsTheFile();
  out_.Write("through the pager\n");
  if (pager) pager->Stop();
  const bool restored = StdoutIsTheFile();
  if (pager) pager->Stop();  // a second stop does nothing
  out_.Write("after\n");
  const std::string text = RestoreStdout();

  ASSERT_TRUE(started);
  EXPECT_TRUE(switched);
  EXPECT_TRUE(restored);
  // Stop waited for the pager, so all of its output is in the file.
  EXPECT_EQ(text, "before\nthrough the pager\nafter\n");
}

TEST_F(PagerProcessTest, ProgramThatCannotStartMeansNoPager) {
  EXPECT_EQ(PagerProcess::Start({"/nonexistent/pager-program"}, out_), nullptr);
  EXPECT_EQ(PagerProcess::Start({"sedgeway-no-such-pager-program"}, out_), nullptr);
  EXPECT_EQ(PagerProcess::Start({}, out_), nullptr);
  const bool unchanged = StdoutIsTheFile();
  out_.Write("direct\n");
  EXPECT_EQ(RestoreStdout(), "direct\n");
  EXPECT_TRUE(unchanged);
}

uint64_t SignalBit(int sig) { return uint64_t{1} << (sig - 1); }

// A signal mask line of /proc/<pid>/status ("SigIgn:\t0000000000001000").
uint64_t SignalMask(const std::string& status, const std::string& key) {
  const size_t at = status.find(key);
  if (at == std::string::npos) return ~uint64_t{0};
  return std::stoull(status.substr(at + key.size()), nullptr, 16);
}

// The program ignores SIGPIPE and its threads may block signals; the pager
// must start with neither.
TEST_F(PagerProcessTest, PagerGetsDefaultSignalMaskAndDispositions) {
  struct sigaction old_pipe;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

  auto pager = PagerProcess::Start({"cat", "/proc/self/status"}, out_);

  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  if (pager) pager->Stop();
  const std::string status = RestoreStdout();

  ASSERT_NE(pager, nullptr);
  const uint64_t blocked = SignalMask(status, "SigBlk:");
  const uint64_t ignored = SignalMask(status, "SigIgn:");
  EXPECT_EQ(blocked & SignalBit(SIGINT), 0u) << status;
  EXPECT_EQ(ignored & SignalBit(SIGPIPE), 0u) << status;
}

}  // namespace
}  // namespace sedgeway
