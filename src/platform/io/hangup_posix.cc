#include "platform/io/hangup.h"

#include <poll.h>
#include <unistd.h>

namespace sedgeway {

StdoutReader WaitForStdoutHangup(int wait_millis) {
  // No events asked for: a pipe reports POLLERR once its reader has closed,
  // a terminal POLLHUP once it hangs up; files never report.
  pollfd fd{STDOUT_FILENO, 0, 0};
  const int n = poll(&fd, 1, wait_millis);
  if (n <= 0) return StdoutReader::kPresent;
  if (fd.revents & POLLNVAL) return StdoutReader::kUnknown;
  if (fd.revents & (POLLERR | POLLHUP)) return StdoutReader::kGone;
  return StdoutReader::kPresent;
}

}  // namespace sedgeway
