#ifndef SEDGEWAY_PLATFORM_IO_TERMINAL_H_
#define SEDGEWAY_PLATFORM_IO_TERMINAL_H_

#include <functional>

namespace sedgeway {

// True when the process's current standard output is a character device (a
// terminal, or the null device); false for pipes, files and on failure.
// POSIX: fstat reports a character device. Windows: GetFileType says
// FILE_TYPE_CHAR (the console, NUL, a serial port).
bool RealStdoutIsTerminal();

// The replaceable terminal test the commands use. Starts as RealStdoutIsTerminal.
bool StdoutIsTerminal();
void SetStdoutIsTerminalForTesting(std::function<bool()> test);  // empty restores

// Whether descriptor `fd` (0, 1 or 2) shows its bytes to a person now: POSIX
// isatty; Windows a console, i.e. a handle that GetConsoleMode accepts. The
// null device is not one on either.
bool IsTerminal(int fd);

// Whether standard output and standard error are one terminal, so that what
// is drawn on the one lands among the lines of the other. POSIX: both are
// terminals (isatty) and fstat gives them one device number (st_rdev).
// Windows: both are consoles (GetConsoleMode), and a process has one console.
bool StdoutAndStderrShareTerminal();

// Whether what the program writes to standard output reaches a person's
// terminal: file descriptor 1 was a terminal (IsTerminal) when first asked,
// or a pager that shows it on one has taken it over (SetStdoutFeedsPager).
// Unlike the terminal test above, the null device does not count. Standard
// error likewise, without a pager.
bool StdoutReachesTerminal();
bool StderrReachesTerminal();
void SetStdoutFeedsPager();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_TERMINAL_H_
