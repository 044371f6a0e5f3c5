#ifndef SEDGEWAY_PLATFORM_IO_OUTPUT_INTERNAL_H_
#define SEDGEWAY_PLATFORM_IO_OUTPUT_INTERNAL_H_

// Shared by output.cc and its _posix / _windows halves only.

#include <string>

namespace sedgeway {

// Run the handlers set with SetBrokenPipeHandler / SetInterruptedOutputHandler /
// SetWriteFailureHandler, if any.
void CallBrokenPipeHandler();
void CallInterruptedOutputHandler();
void CallWriteFailureHandler(const std::string& reason);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_OUTPUT_INTERNAL_H_
