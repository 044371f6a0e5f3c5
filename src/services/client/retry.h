#ifndef SEDGEWAY_SERVICES_CLIENT_RETRY_H_
#define SEDGEWAY_SERVICES_CLIENT_RETRY_H_

#include <chrono>
#include <cstdint>
#include <string_view>

namespace sedgeway {

// Limits of the request retry loop.
struct RetryPolicy {
  int64_t MaxRetries = 3;  // retries after the first attempt; negative counts as 0
  std::chrono::nanoseconds BaseDelay = std::chrono::milliseconds(200);  // <= 0: no waiting
  std::chrono::nanoseconds MaxDelay = std::chrono::seconds(10);         // bound of every wait

  // The jittered back-off before retry number `retry` (counted from 0): uniform
  // in [0, cap] from the process-wide random source, where cap is
  // BaseDelay << retry (retry clamped to 0..30), or MaxDelay when that is larger
  // or overflows. 0 when BaseDelay is 0 or less.
  std::chrono::nanoseconds BackoffDelay(int64_t retry) const;
};

// 429 and 500..599.
bool IsRetryableStatus(int status);

// The wait a Retry-After field asks for, relative to `now`: a non-negative
// number of seconds, or an HTTP-date (IMF-fixdate, RFC 850, asctime; a zone
// other than GMT/UTC counts as UTC). 0 for an empty or unreadable text, a
// negative number and a date in the past. Never negative; saturates instead of
// overflowing.
std::chrono::nanoseconds ParseRetryAfter(std::string_view value,
                                         std::chrono::system_clock::time_point now);

// A uniform draw from [0, max] (max >= 0) from the process-wide pseudo-random
// source, which is seeded differently in every process. Thread-safe.
int64_t RandomInt64Inclusive(int64_t max);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_RETRY_H_
