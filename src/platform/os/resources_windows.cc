#include "platform/os/resources.h"

namespace sedgeway {

// Sockets and files are kernel handles, bounded only by memory.
bool OutOfFileDescriptors() { return false; }

}  // namespace sedgeway
