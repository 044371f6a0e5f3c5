#ifndef SEDGEWAY_SERVICES_CLIENT_FAKE_CLOCK_H_
#define SEDGEWAY_SERVICES_CLIENT_FAKE_CLOCK_H_

// A Clock for tests: waits are recorded and move "now" forward instead of
// being spent. Like the real clock, a wait of zero or less does not look at
// the context, and a longer one fails with the context's error once it has
// ended. Thread-safe.

#include <chrono>
#include <mutex>
#include <vector>

#include "services/client/clock.h"

namespace sedgeway {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point now = {}) : now_(now) {}

  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

  Error Sleep(Context& ctx, std::chrono::nanoseconds d) const override {
    std::lock_guard<std::mutex> lock(mu_);
    waits_.push_back(d);
    if (d.count() <= 0) return Error();
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    return ctx.Err();
  }

  // Every wait asked for, in order.
  std::vector<std::chrono::nanoseconds> waits() const {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::chrono::system_clock::time_point now_;
  mutable std::vector<std::chrono::nanoseconds> waits_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_FAKE_CLOCK_H_
