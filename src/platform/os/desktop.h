#ifndef SEDGEWAY_PLATFORM_OS_DESKTOP_H_
#define SEDGEWAY_PLATFORM_OS_DESKTOP_H_

namespace sedgeway {

// True when the process was started from a desktop shell (double-clicked)
// rather than from a console, where a command-line tool would flash and
// vanish. On Windows: the process is the only one attached to its console
// (a console window's shell would be another). Always false on POSIX
// systems, which have no such start.
bool StartedFromDesktop();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_DESKTOP_H_
