#include "platform/os/desktop.h"

namespace sedgeway {

// A Linux program is always started by some parent process with its own
// standard streams; there is no desktop start to detect.
bool StartedFromDesktop() { return false; }

}  // namespace sedgeway
