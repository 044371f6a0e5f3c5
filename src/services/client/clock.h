#ifndef SEDGEWAY_SERVICES_CLIENT_CLOCK_H_
#define SEDGEWAY_SERVICES_CLIENT_CLOCK_H_

#include <chrono>

#include "base/errors/error.h"
#include "platform/context/context.h"

namespace sedgeway {

// The client's view of time: the wall clock that a Retry-After date is read
// against, and every wait (back-off, Retry-After, the pause between tail
// polls). Tests put a fake in its place to observe the waits without spending
// them.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Waits d or until ctx ends: none when d elapsed (or d <= 0, without looking
  // at ctx), otherwise the context's error.
  virtual Error Sleep(Context& ctx, std::chrono::nanoseconds d) const = 0;
};

// The system clock, with waits that end early when the context ends. One per
// process, stateless.
const Clock& RealClock();

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_CLOCK_H_
