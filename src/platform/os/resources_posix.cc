#include "platform/os/resources.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace sedgeway {

bool OutOfFileDescriptors() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

}  // namespace sedgeway
