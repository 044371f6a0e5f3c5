#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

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
