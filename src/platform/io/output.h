#ifndef SEDGEWAY_PLATFORM_IO_OUTPUT_H_
#define SEDGEWAY_PLATFORM_IO_OUTPUT_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/format/terminal_text.h"

namespace sedgeway {

// A sink for bytes. The seam through which the parser, the renderers and the
// exit path reach the standard streams, so that tests can capture them.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view data) = 0;
  // The program's own terminal control sequences (a progress line's carriage
  // return and erase), which must reach the terminal as they are; anything
  // from outside goes through Write.
  virtual void WriteControl(std::string_view data) { Write(data); }
  // Pushes buffered bytes to their destination (no-op for unbuffered writers).
  virtual void Flush() {}
};

// Buffered writer over a file descriptor. Writes go to whatever the descriptor
// refers to at flush time (so a pager that took over fd 1 receives them).
// A broken pipe (EPIPE; on Windows ERROR_NO_DATA, ERROR_BROKEN_PIPE or
// ERROR_PIPE_NOT_CONNECTED) calls the broken-pipe handler: the reader has
// gone away. Any other failed write (no space left, an I/O error) latches:
// everything given to the writer afterwards is dropped, so that no later
// bytes land after a gap, and for standard output the write-failure handler
// hears of it once. On Windows `fd` is a C runtime descriptor, written
// through its handle (_get_osfhandle). While `reaches_terminal`
// (when given) says so, the bytes are escaped for a terminal first
// (TerminalEscaper). Not thread-safe: one thread writes standard output at a
// time.
class FdWriter : public Writer {
 public:
  FdWriter(int fd, size_t buffer_size, bool (*reaches_terminal)() = nullptr);
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  ~FdWriter() override;

  void Write(std::string_view data) override;
  void WriteControl(std::string_view data) override;
  void Flush() override;

 private:
  void Buffer(std::string_view data);
  void Drain();  // Flush() without ending a sequence held by the escaper
  void WriteAll(std::string_view data);
  // Ends writing for good after a failed write; `reason` is the system's
  // text, or empty for a descriptor that takes no writes at all (see
  // SetWriteFailureHandler).
  void Fail(const std::string& reason);
  int fd_;
  size_t buffer_size_;
  bool (*reaches_terminal_)();
  TerminalEscaper escaper_;
  std::string buffer_;
  bool failed_ = false;
};

// Collects everything written, for a host that hands the text on (the MCP
// server's tool calls) or reads it back (the manual page).
class StringWriter : public Writer {
 public:
  void Write(std::string_view data) override { text_.append(data); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// The process's standard output (buffered; flushed by the exit path, by the
// pager switch and by renderers that must show output at once) and standard
// error (unbuffered). Whatever reaches a terminal through them is escaped
// (StdoutReachesTerminal, StderrReachesTerminal). The program hands them to
// its run; everything else writes where its run says.
Writer& Stdout();
Writer& Stderr();

// Readies the standard streams; call first thing in main(), before anything
// opens a file. Each of descriptors 0, 1 and 2 that is closed is opened on the
// null device (a directory, read only, on POSIX when the null device cannot be
// opened), so that no file or pipe the program opens later can take their
// numbers and be mistaken for one of them. Windows also: the three are put in
// binary mode (a "\n" is written as "\n", as on POSIX), and the console, where
// one shows the output, gets UTF-8 as its output code page and interprets
// terminal escapes (ENABLE_VIRTUAL_TERMINAL_PROCESSING); RestoreConsole puts
// that back.
void SetUpStandardStreams();

// Puts back the console settings SetUpStandardStreams changed, so that the
// shell the program was run from finds its console as it was. Called on the
// way out of the process; a no-op on POSIX.
void RestoreConsole();

// From now on a write to a pipe whose reader has gone fails, and reaches the
// broken-pipe handler, instead of ending the process: POSIX ignores SIGPIPE;
// on Windows writes fail that way already.
void ReportBrokenPipesAsWriteErrors();

// Interruptible writes. After EnableWriteInterruption() (once, before any
// thread that may call InterruptBlockedWrites() starts), output that cannot be
// written at once after InterruptBlockedWrites() (safe from any thread) is
// dropped instead of waiting: a reader that has stopped reading a full pipe
// cannot keep an interrupted process from ending. POSIX: every FdWriter waits
// for its descriptor with poll() and writes at most PIPE_BUF bytes at a time.
// Windows (pipes cannot be polled for room): a write to a pipe that is still
// blocked, or blocks, after the interruption is cancelled within about 50 ms
// (CancelSynchronousIo), and the rest of it is dropped.
void EnableWriteInterruption();
void InterruptBlockedWrites();

// Called when output for standard output is dropped because of an
// interrupt. Default: nothing (the bytes are dropped and the run goes on).
void SetInterruptedOutputHandler(std::function<void()> handler);

// Called when a write to standard output fails because the reader has gone.
// Default: nothing. The front end installs a quiet exit.
void SetBrokenPipeHandler(std::function<void()> handler);

// Called, once, when a write to standard output fails for any other reason
// (ENOSPC, EIO, EDQUOT...), with the system's text for it ("No space left on
// device"); the rest of the output is dropped. A descriptor that takes no
// writes at all (open only for reading, or the stand-in for a closed stream
// that SetUpStandardStreams could not open on the null device) drops the
// output without a call, as a stream closed outright does. Default: nothing.
// The front end fails the run.
void SetWriteFailureHandler(std::function<void(const std::string& reason)> handler);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_OUTPUT_H_
