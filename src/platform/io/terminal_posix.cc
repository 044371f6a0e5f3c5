#include "platform/io/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sedgeway {

bool StdoutIsCharacterDevice() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  // A terminal and the null device are both character devices; pipes and
  // regular files are not.
  return S_ISCHR(st.st_mode);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool StdoutAndStderrShareTerminal() {
  if (!IsTerminal(STDOUT_FILENO) || !IsTerminal(STDERR_FILENO)) return false;
  struct stat out, err;
  // Unknown: taken as one, so that nothing is drawn over output.
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return true;
  if (out.st_rdev == err.st_rdev) return true;
  // /dev/tty is whichever terminal controls the process: it may be the
  // other one under another name.
  struct stat controlling;
  return stat("/dev/tty", &controlling) == 0 &&
         (out.st_rdev == controlling.st_rdev || err.st_rdev == controlling.st_rdev);
}

int StdoutTerminalColumns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace sedgeway
