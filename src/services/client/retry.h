#ifndef SEDGEWAY_SERVICES_CLIENT_RETRY_H_
#define SEDGEWAY_SERVICES_CLIENT_RETRY_H_

#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>

namespace sedgeway {

// The random draws of one retry loop: seeded from the system's entropy
// source, mixed with the clock in case that source is deterministic on this
// platform, so that clients started together spread their retries. One per
// loop; not shared between threads.
class JitterSource {
 public:
  JitterSource();
  // A uniform draw from [0, max]; 0 when max <= 0.
  int64_t Draw(int64_t max);

 private:
  std::mt19937_64 source_;
};

// Limits of the request retry loop.
struct RetryPolicy {
  int64_t MaxRetries = 3;  // retries after the first attempt; negative counts as 0
  std::chrono::nanoseconds BaseDelay = std::chrono::milliseconds(200);  // <= 0: no waiting
  std::chrono::nanoseconds MaxDelay = std::chrono::seconds(10);         // bound of every wait

  // The jittered back-off before retry number `retry` (counted from 0): uniform
  // in [0, cap] drawn from `jitter`, where cap is
  // BaseDelay << retry (retry clamped to 0..30), or MaxDelay when that is larger
  // or overflows. 0 when BaseDelay is 0 or less.
  std::chrono::nanoseconds BackoffDelay(int64_t retry, JitterSource& jitter) const;

  // The wait before retry number `retry`: the service's own wait when the
  // last answer asked for one (retry_after > 0, from ParseRetryAfter), bounded
  // by MaxDelay and without jitter; else BackoffDelay. The back-off is drawn
  // either way.
  std::chrono::nanoseconds DelayBefore(int64_t retry, std::chrono::nanoseconds retry_after,
                                       JitterSource& jitter) const;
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

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_RETRY_H_
