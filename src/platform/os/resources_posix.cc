#include "platform/os/resources.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace sedgeway {

namespace {

// What one connection holds open at once, at most.
constexpr int kConnectionDescriptors = 4;

}  // namespace

bool OutOfFileDescriptors() {
  int fds[kConnectionDescriptors];
  int opened = 0;
  bool out = false;
  while (opened < kConnectionDescriptors) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      out = errno == EMFILE || errno == ENFILE;
      break;
    }
    fds[opened++] = fd;
  }
  while (opened > 0) close(fds[--opened]);
  return out;
}

}  // namespace sedgeway
