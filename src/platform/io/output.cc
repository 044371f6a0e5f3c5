/*
 * Buffers output for a file descriptor and holds the process-wide handlers for failed and
 * interrupted writes. Data passes from Write through the escaper, if a terminal is reached, into
 * Buffer, and from there to WriteAll, directly or by way of Drain. After Fail, Buffer drops
 * whatever it is given.
 */
#include "platform/io/output.h"

#include "platform/io/output_internal.h"
#include "platform/io/terminal.h"

namespace sedgeway {

namespace {

constexpr size_t kStdoutBufferSize = 64 * 1024;

// A function-local static is built on first use, so a handler can be set whatever the order of
// static initialisation.
std::function<void()>& BrokenPipeHandler() {
  static std::function<void()> handler;
  return handler;
}

std::function<void()>& InterruptedOutputHandler() {
  static std::function<void()> handler;
  return handler;
}

std::function<void(const std::string&)>& WriteFailureHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

}  // namespace

void CallBrokenPipeHandler() {
  if (BrokenPipeHandler()) BrokenPipeHandler()();
}

void CallInterruptedOutputHandler() {
  if (InterruptedOutputHandler()) InterruptedOutputHandler()();
}

void CallWriteFailureHandler(const std::string& reason) {
  if (WriteFailureHandler()) WriteFailureHandler()(reason);
}

FdWriter::FdWriter(int fd, size_t buffer_size, bool (*reaches_terminal)())
    : fd_(fd), buffer_size_(buffer_size), reaches_terminal_(reaches_terminal) {
  buffer_.reserve(buffer_size_);
}

FdWriter::~FdWriter() { Flush(); }

void FdWriter::Write(std::string_view data) {
  // Asked on every call, so the answer may change during the writer's life.
  if (reaches_terminal_ != nullptr && reaches_terminal_()) {
    std::string safe;
    escaper_.Append(&safe, data);
    Buffer(safe);
    return;
  }
  Buffer(data);
}

void FdWriter::WriteControl(std::string_view data) {
  std::string held;
  escaper_.Finish(&held);  // what was written before goes out escaped first
  held.append(data);
  Buffer(held);
}

void FdWriter::Buffer(std::string_view data) {
  if (failed_) return;
  if (buffer_size_ == 0) {
    WriteAll(data);
    return;
  }
  // With a 65536-byte buffer holding 65000, 1000 more bytes do not fit: the old ones go out first,
  // then the new ones are buffered. Data of 65536 bytes or more skips the buffer, after the drain
  // to keep the order.
  if (buffer_.size() + data.size() > buffer_size_) {
    Drain();
    if (failed_) return;
    if (data.size() >= buffer_size_) {
      WriteAll(data);
      return;
    }
  }
  buffer_.append(data);
}

void FdWriter::Flush() {
  std::string held;
  escaper_.Finish(&held);  // a sequence cut at the end of the last write
  if (!held.empty()) Buffer(held);
  Drain();
}

void FdWriter::Drain() {
  if (buffer_.empty()) return;
  // Take the bytes out first: the broken-pipe handler may flush again.
  const std::string pending = std::move(buffer_);
  // A moved-from string has unspecified contents, so it is emptied explicitly.
  buffer_.clear();
  WriteAll(pending);
}

void FdWriter::Fail(const std::string& reason) {
  // Both are set before the handler runs, so a handler that flushes this writer sends nothing and
  // cannot fail again.
  failed_ = true;
  buffer_.clear();
  if (fd_ == 1 && !reason.empty()) CallWriteFailureHandler(reason);
}

Writer& Stdout() {
  // Never deleted, so no destructor flushes it: buffered output needs an explicit Flush before the
  // process ends.
  static FdWriter* real = new FdWriter(1, kStdoutBufferSize, &StdoutReachesTerminal);
  return *real;
}

Writer& Stderr() {
  static FdWriter* real = new FdWriter(2, 0, &StderrReachesTerminal);
  return *real;
}

void SetInterruptedOutputHandler(std::function<void()> handler) {
  InterruptedOutputHandler() = std::move(handler);
}

void SetBrokenPipeHandler(std::function<void()> handler) {
  BrokenPipeHandler() = std::move(handler);
}

void SetWriteFailureHandler(std::function<void(const std::string& reason)> handler) {
  WriteFailureHandler() = std::move(handler);
}

}  // namespace sedgeway
