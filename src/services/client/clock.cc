/*
 * Forwards the time to the standard library and waits to the context, through one shared object
 * built on first use.
 */
#include "services/client/clock.h"

namespace sedgeway {

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
  Error Sleep(Context& ctx, std::chrono::nanoseconds d) const override { return ctx.Sleep(d); }
};

}  // namespace

const Clock& RealClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace sedgeway
