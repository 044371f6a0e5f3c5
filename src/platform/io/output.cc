#include "platform/io/output.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>

namespace sedgeway {

namespace {

constexpr size_t kStdoutBufferSize = 64 * 1024;

std::function<void()>& BrokenPipeHandler() {
  static std::function<void()> handler;
  return handler;
}

std::atomic<Writer*> g_stdout_override{nullptr};
std::atomic<Writer*> g_stderr_override{nullptr};

}  // namespace

FdWriter::FdWriter(int fd, size_t buffer_size) : fd_(fd), buffer_size_(buffer_size) {
  buffer_.reserve(buffer_size_);
}

FdWriter::~FdWriter() { Flush(); }

void FdWriter::Write(std::string_view data) {
  if (buffer_size_ == 0) {
    WriteAll(data);
    return;
  }
  if (buffer_.size() + data.size() > buffer_size_) {
    Flush();
    if (data.size() >= buffer_size_) {
      WriteAll(data);
      return;
    }
  }
  buffer_.append(data);
}

void FdWriter::Flush() {
  if (buffer_.empty()) return;
  // Take the bytes out first: the broken-pipe handler may flush again.
  const std::string pending = std::move(buffer_);
  buffer_.clear();
  WriteAll(pending);
}

void FdWriter::WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE && BrokenPipeHandler()) BrokenPipeHandler()();
    return;  // other write errors are ignored, as for any diagnostic stream
  }
}

Writer& Stdout() {
  if (Writer* w = g_stdout_override.load()) return *w;
  static FdWriter* real = new FdWriter(STDOUT_FILENO, kStdoutBufferSize);
  return *real;
}

Writer& Stderr() {
  if (Writer* w = g_stderr_override.load()) return *w;
  static FdWriter* real = new FdWriter(STDERR_FILENO, 0);
  return *real;
}

void SetStdoutForTesting(Writer* w) { g_stdout_override.store(w); }
void SetStderrForTesting(Writer* w) { g_stderr_override.store(w); }

void SetBrokenPipeHandler(std::function<void()> handler) {
  BrokenPipeHandler() = std::move(handler);
}

}  // namespace sedgeway
