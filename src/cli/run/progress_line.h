#ifndef SEDGEWAY_CLI_RUN_PROGRESS_LINE_H_
#define SEDGEWAY_CLI_RUN_PROGRESS_LINE_H_

#include <chrono>
#include <cstdint>

#include "platform/io/output.h"

namespace sedgeway {

// A one-line count of pages, events and time on standard error while a
// terminal shows it, cleared before anything else is written there. When
// standard output is that same terminal, it is drawn only where the output
// stands at the start of a line: its carriage return and erase would wipe
// out a line the output has begun (an unfinished JSON document).
class ProgressLine {
 public:
  // `enabled`: standard error is a terminal that nothing else draws on (no
  // pager, no request trace). `shares_output`: standard output shows on it.
  ProgressLine(Writer& err, bool enabled, bool shares_output);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `output_at_line_start`: whether everything printed on standard output
  // so far ends with a line end (or nothing is printed yet).
  void Show(int64_t pages, int64_t events, bool output_at_line_start);
  void Clear();

 private:
  Writer& err_;
  const bool enabled_;
  const bool shares_output_;
  const std::chrono::steady_clock::time_point started_;
  bool shown_ = false;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_PROGRESS_LINE_H_
