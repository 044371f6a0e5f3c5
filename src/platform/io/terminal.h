#ifndef SEDGEWAY_PLATFORM_IO_TERMINAL_H_
#define SEDGEWAY_PLATFORM_IO_TERMINAL_H_

#include <functional>

namespace sedgeway {

// True when the process's current standard output is a character device (a
// terminal, or the null device); false for pipes, files and on failure.
bool RealStdoutIsTerminal();

// The replaceable terminal test the commands use. Starts as RealStdoutIsTerminal.
bool StdoutIsTerminal();
void SetStdoutIsTerminalForTesting(std::function<bool()> test);  // empty restores

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_TERMINAL_H_
