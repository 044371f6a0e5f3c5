#include "platform/io/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sedgeway {

bool RealStdoutIsTerminal() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  // A terminal and the null device are both character devices; pipes and
  // regular files are not.
  return S_ISCHR(st.st_mode);
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace sedgeway
