#ifndef SEDGEWAY_PLATFORM_OS_ARGS_H_
#define SEDGEWAY_PLATFORM_OS_ARGS_H_

#include <string>
#include <vector>

namespace sedgeway {

// The arguments the program was started with, after its own name, as the
// program keeps text: UTF-8. POSIX: argv as given, byte for byte. Windows:
// main's argv is in the ANSI code page, which loses what it cannot spell
// ("café" in a filter, a user folder in a path), so the arguments are split
// from the system's UTF-16 command line instead; argc/argv are not used.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_ARGS_H_
