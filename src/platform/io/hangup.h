#ifndef SEDGEWAY_PLATFORM_IO_HANGUP_H_
#define SEDGEWAY_PLATFORM_IO_HANGUP_H_

namespace sedgeway {

enum class StdoutReader {
  kPresent,  // nothing seen within the wait (a file never reports)
  kGone,     // a pipe's reader has closed it, or a terminal has hung up
  kUnknown,  // cannot be watched: stop asking
};

// Waits up to `wait_millis` for the reader of standard output to go away,
// without writing anything. POSIX: poll() with no events asked for, which
// reports POLLERR for a pipe whose reader has closed and POLLHUP for a
// terminal that has hung up; kUnknown when descriptor 1 is not open. Windows
// has no cheap way to learn this of a pipe without writing to it: kUnknown,
// at once (there the next write that fails tells, as everywhere).
StdoutReader WaitForStdoutHangup(int wait_millis);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_HANGUP_H_
