#ifndef SEDGEWAY_PLATFORM_OS_DESKTOP_H_
#define SEDGEWAY_PLATFORM_OS_DESKTOP_H_

namespace sedgeway {

// True when the process was started from a desktop shell (double-clicked)
// rather than from a console, where a command-line tool would flash and
// vanish. Only some systems can tell; on Linux this is always false.
bool StartedFromDesktop();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_DESKTOP_H_
