#include "platform/io/output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/io/output_internal.h"

namespace sedgeway {

namespace {

// The read end of the interruption pipe (-1: writes are not interruptible).
// Becomes readable, and stays so, once InterruptBlockedWrites() has run.
std::atomic<int> g_interrupt_fd{-1};
int g_interrupt_write_fd = -1;

// Waits until fd takes data or writes are interrupted; true when writing may
// go on. POLLERR/POLLHUP count as writable: the write then reports the error.
bool AwaitWritable(int fd, int interrupt_fd) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt_fd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // cannot wait: fall back to a plain write
    }
    if (fds[0].revents != 0) return true;  // room: write even when interrupted
    if (fds[1].revents != 0) return false;
  }
}

// Writes to regular files and to devices other than terminals (/dev/null)
// never wait for a reader, so they need no polling and go out whole; the
// small chunks a pipe needs would cost two system calls per 4 KiB. Neither
// does a descriptor open only for reading (a pipe's read end given as
// standard output): the write fails at once, where a wait for room would
// never end.
bool MayBlock(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return true;
  if (S_ISREG(st.st_mode)) return false;
  return !S_ISCHR(st.st_mode) || isatty(fd);
}

void ReopenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is fd itself: the ones below it are open by now.
    int opened = open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);  // writes fail, and are ignored
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void FdWriter::WriteAll(std::string_view data) {
  if (failed_) return;
  // The file may change under the same descriptor (the pager takes over
  // standard output), so it is looked at on every call.
  const int interrupt_fd = g_interrupt_fd.load() >= 0 && MayBlock(fd_) ? g_interrupt_fd.load() : -1;
  while (!data.empty()) {
    size_t chunk = data.size();
    if (interrupt_fd >= 0) {
      if (!AwaitWritable(fd_, interrupt_fd)) {  // interrupted: drop the rest
        if (fd_ == STDOUT_FILENO) CallInterruptedOutputHandler();
        return;
      }
      // A pipe that polls writable takes PIPE_BUF bytes without blocking.
      chunk = std::min<size_t>(chunk, PIPE_BUF);
    }
    const ssize_t n = ::write(fd_, data.data(), chunk);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // A descriptor that whoever shares it made non-blocking: wait for room
      // (or an interruption) as for any pipe, rather than lose the rest.
      if (!AwaitWritable(fd_, g_interrupt_fd.load())) {
        if (fd_ == STDOUT_FILENO) CallInterruptedOutputHandler();
        return;
      }
      continue;
    }
    if (err == EPIPE) {
      CallBrokenPipeHandler();
      return;
    }
    // EBADF: the descriptor takes no writes, as a closed stream takes none.
    Fail(err == EBADF ? std::string() : std::strerror(err));
    return;
  }
}

void SetUpStandardStreams() { ReopenClosedStandardStreams(); }

void RestoreConsole() {}

void ReportBrokenPipesAsWriteErrors() { signal(SIGPIPE, SIG_IGN); }

void EnableWriteInterruption() {
  if (g_interrupt_fd.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // writes stay plain
  g_interrupt_write_fd = fds[1];
  g_interrupt_fd.store(fds[0]);
}

void InterruptBlockedWrites() {
  if (g_interrupt_fd.load() < 0) return;
  const char byte = 1;
  // Non-blocking; one byte is enough and the pipe is never drained.
  (void)!::write(g_interrupt_write_fd, &byte, 1);
}

}  // namespace sedgeway
