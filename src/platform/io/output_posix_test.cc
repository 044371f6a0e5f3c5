#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

// A pipe left non-blocking by whoever shares it takes what it can and says
// EAGAIN for the rest: the writer waits for room instead of dropping it.
// First in the file: the tests below interrupt writes for the process.
TEST(FdWriterTest, ANonBlockingPipeGetsEveryByte) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string big(1 << 20, 'n');
  std::string got;
  std::thread reader([&] {
    std::string chunk(4096, '\0');
    for (;;) {
      const ssize_t n = read(fds[0], chunk.data(), chunk.size());
      if (n == 0) return;
      if (n > 0) got.append(chunk, 0, static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN) return;
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    FdWriter writer(fds[1], 0);
    writer.Write(big);
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_EQ(got, big);
}

// Points standard output at another descriptor for the scope (the
// write-failure handler hears of standard output only). Nothing may print
// meanwhile: a test checks what it saw once standard output is back.
class StdoutOn {
 public:
  explicit StdoutOn(int fd) : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutOn() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutOn(const StdoutOn&) = delete;
  StdoutOn& operator=(const StdoutOn&) = delete;

 private:
  int saved_;
};

// A failed write to standard output reaches the write-failure handler once,
// with the system's reason, and ends the output: what comes after is dropped,
// even once the descriptor would take it again, so that no bytes land after
// a gap. A descriptor that takes no writes drops the output without a word,
// and a reader that has gone is a broken pipe, as before.
TEST(FdWriterTest, AFailedWriteIsReportedOnceAndEndsTheOutput) {
  ReportBrokenPipesAsWriteErrors();
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int no_reader[2];
  ASSERT_EQ(pipe2(no_reader, O_CLOEXEC), 0);
  close(no_reader[0]);
  const struct {
    const char* name;
    int fd;
    std::vector<std::string> reasons;
    int broken_pipes;
  } cases[] = {
      {"full device", full, {std::strerror(ENOSPC)}, 0},
      {"open only for reading", pipe_fds[0], {}, 0},
      {"reader gone", no_reader[1], {}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> reasons;
    int broken_pipes = 0;
    SetWriteFailureHandler([&reasons](const std::string& reason) { reasons.push_back(reason); });
    SetBrokenPipeHandler([&broken_pipes] { ++broken_pipes; });
    FILE* later = tmpfile();
    ASSERT_NE(later, nullptr);
    {
      StdoutOn redirect(c.fd);
      FdWriter writer(STDOUT_FILENO, 16);
      writer.Write("more than the buffer holds\n");
      writer.Write("short\n");
      writer.Flush();
      dup2(fileno(later), STDOUT_FILENO);  // would take bytes now
      writer.Write("late\n");
      writer.Flush();
    }
    SetWriteFailureHandler(nullptr);
    SetBrokenPipeHandler(nullptr);
    EXPECT_EQ(reasons, c.reasons) << c.name;
    EXPECT_EQ(broken_pipes, c.broken_pipes) << c.name;
    // A broken pipe is the pager's early exit too: the output goes on.
    EXPECT_EQ(lseek(fileno(later), 0, SEEK_END), c.broken_pipes > 0 ? 5 : 0) << c.name;
    fclose(later);
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], full, no_reader[1]}) close(fd);
}

// A writer blocked on a pipe that nobody reads returns once writes are
// interrupted, and later writes no longer wait.
TEST(FdWriterTest, InterruptedWritesToAFullPipeReturn) {
  EnableWriteInterruption();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  FdWriter writer(fds[1], 0);
  const std::string big(1 << 20, 'x');  // far more than a pipe holds

  auto blocked = std::async(std::launch::async, [&] { writer.Write(big); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  InterruptBlockedWrites();
  EXPECT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  writer.Write(big);  // returns at once: the pipe is still full

  // What was written before the interruption arrives intact.
  std::string got(4096, '\0');
  ASSERT_EQ(read(fds[0], got.data(), got.size()), 4096);
  EXPECT_EQ(got, big.substr(0, 4096));
  close(fds[0]);
  close(fds[1]);
}

// A regular file never waits for a reader: a large write goes out whole,
// also once writes to pipes have been interrupted.
TEST(FdWriterTest, WritesToAFileArriveWhole) {
  EnableWriteInterruption();
  InterruptBlockedWrites();
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string big(1 << 20, 'y');
  {
    FdWriter writer(fileno(file), 64 * 1024);
    writer.Write(big);
    writer.Write("z");
  }
  EXPECT_EQ(lseek(fileno(file), 0, SEEK_END), static_cast<off_t>(big.size() + 1));
  fclose(file);
}

// Written to a terminal, controls arrive escaped, also when a character is cut
// between two writes and the buffer fills in between; elsewhere bytes pass
// unchanged.
TEST(FdWriterTest, EscapesForATerminalOnlyWhileOutputReachesOne) {
  static bool terminal = true;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const auto read_all = [&] {
    std::string got(4096, '\0');
    const ssize_t n = read(fds[0], got.data(), got.size());
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  };
  {
    FdWriter writer(fds[1], 8, [] { return terminal; });
    writer.Write("ab\x1b]52;\xC2");
    writer.Write(
        "\x9B"
        "c\xE2\x80");
    writer.Flush();
    EXPECT_EQ(read_all(), R"(ab\x1b]52;\u009bc\xe2\x80)");
    // The program's own control sequences pass; a character cut before one
    // is finished escaped first.
    writer.Write("x\xC2");
    writer.WriteControl("\r\x1b[K");
    writer.Flush();
    EXPECT_EQ(read_all(), "x\\xc2\r\x1b[K");
    terminal = false;
    writer.Write("\x1b[2J\xC2\x9B");
    writer.Flush();
    EXPECT_EQ(read_all(), "\x1b[2J\xC2\x9B");
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace sedgeway
