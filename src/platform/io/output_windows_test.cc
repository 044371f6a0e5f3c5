#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

// A pipe as C runtime descriptors, as the standard streams are.
struct Pipe {
  Pipe() {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 1 << 16)) return;
    read_fd = _open_osfhandle(reinterpret_cast<intptr_t>(r), _O_RDONLY | _O_BINARY);
    write_fd = _open_osfhandle(reinterpret_cast<intptr_t>(w), _O_WRONLY | _O_BINARY);
  }
  ~Pipe() {
    if (read_fd >= 0) _close(read_fd);
    if (write_fd >= 0) _close(write_fd);
  }
  int read_fd = -1;
  int write_fd = -1;
};

// Bytes reach the pipe as written: no "\r" before "\n", whatever the
// descriptor's mode.
TEST(FdWriterWindowsTest, WritesBytesUnchanged) {
  Pipe p;
  ASSERT_GE(p.write_fd, 0);
  _setmode(p.write_fd, _O_TEXT);
  {
    FdWriter writer(p.write_fd, 64);
    writer.Write("a\nb\r\n\x1a");
  }
  char got[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(
      ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(p.read_fd)), got, sizeof got, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "a\nb\r\n\x1a");
}

// A write to a pipe whose reader has closed it reaches the broken-pipe
// handler, however the system names the error.
TEST(FdWriterWindowsTest, ClosedReaderCallsTheBrokenPipeHandler) {
  Pipe p;
  ASSERT_GE(p.write_fd, 0);
  _close(p.read_fd);
  p.read_fd = -1;
  int calls = 0;
  SetBrokenPipeHandler([&calls] { ++calls; });
  {
    FdWriter writer(p.write_fd, 0);
    writer.Write("lost\n");
  }
  SetBrokenPipeHandler(nullptr);
  EXPECT_EQ(calls, 1);
}

// Standard output on a handle open only for reading takes no writes: the
// output is dropped quietly, as for a closed stream, not reported as a
// failed write nor as a broken pipe.
TEST(FdWriterWindowsTest, AHandleOpenOnlyForReadingDropsTheOutputQuietly) {
  Pipe p;
  ASSERT_GE(p.read_fd, 0);
  int failures = 0;
  int broken_pipes = 0;
  SetWriteFailureHandler([&failures](const std::string&) { ++failures; });
  SetBrokenPipeHandler([&broken_pipes] { ++broken_pipes; });
  fflush(stdout);
  const int saved = _dup(1);
  _dup2(p.read_fd, 1);
  {
    FdWriter writer(1, 0);
    writer.Write("lost\n");
  }
  _dup2(saved, 1);
  _close(saved);
  SetWriteFailureHandler(nullptr);
  SetBrokenPipeHandler(nullptr);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(broken_pipes, 0);
}

}  // namespace
}  // namespace sedgeway
