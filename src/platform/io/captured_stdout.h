#ifndef SEDGEWAY_PLATFORM_IO_CAPTURED_STDOUT_H_
#define SEDGEWAY_PLATFORM_IO_CAPTURED_STDOUT_H_

#include <string>

#include "platform/io/output.h"

namespace sedgeway {

// For tests: standard output goes to a string while this object lives.
class CapturedStdout {
 public:
  CapturedStdout() { SetStdoutForTesting(&writer_); }
  ~CapturedStdout() { SetStdoutForTesting(nullptr); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  const std::string& text() const { return writer_.text(); }
  // What was written so far; the capture starts empty again.
  std::string Take() {
    std::string text = writer_.text();
    writer_.clear();
    return text;
  }

 private:
  StringWriter writer_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_CAPTURED_STDOUT_H_
