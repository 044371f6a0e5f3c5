/*
 * Redraws a single status line in place, with `shown_` recording whether one is on the terminal so
 * that clearing twice, or before any drawing, writes nothing.
 */
#include "cli/run/progress_line.h"

#include <cstdio>

namespace sedgeway {

ProgressLine::ProgressLine(Writer& err, bool enabled, bool shares_output)
    : err_(err),
      enabled_(enabled),
      shares_output_(enabled && shares_output),
      started_(std::chrono::steady_clock::now()) {}

void ProgressLine::Show(int64_t pages, int64_t events, bool output_at_line_start) {
  if (!enabled_ || (shares_output_ && !output_at_line_start)) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  char line[128];
  // One page with 20 events after 1.5 seconds gives "1 page, 20 events, 1.5s".
  std::snprintf(line, sizeof line, "%lld %s, %lld %s, %.1fs", static_cast<long long>(pages),
                pages == 1 ? "page" : "pages", static_cast<long long>(events),
                events == 1 ? "event" : "events", elapsed.count());
  err_.WriteControl("\r\x1b[K");
  // No newline follows: the cursor must stay on this row for the next carriage return and erase to
  // remove it.
  err_.Write(line);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  err_.WriteControl("\r\x1b[K");
  shown_ = false;
}

}  // namespace sedgeway
