/*
 * Bounds how many attempts run at once and adapts that bound to the answers. Enter and Leave share
 * limit_ and in_flight_ under mu_, and each Leave wakes the waiters to look again.
 */
#include "services/client/request_gate.h"

#include <algorithm>

namespace sedgeway {

// A max below 1 becomes 1, as a limit of 0 would admit nobody.
AdaptiveGate::AdaptiveGate(int max) : max_(std::max(max, 1)), limit_(max_) {}

Error AdaptiveGate::Enter(Context& ctx) {
  // Cancel wakes the wait; a deadline bounds it.
  const int handle = ctx.OnCancel([this] {
    // Taking mu_ keeps a cancel from falling between the Done check and the wait, where its
    // wake-up would be lost.
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  });
  Error err;
  {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (ctx.Done()) {
        err = ctx.Err();
        break;
      }
      if (in_flight_ < limit_) {
        ++in_flight_;
        break;
      }
      if (const auto deadline = ctx.deadline()) {
        cv_.wait_until(lock, *deadline);
      } else {
        cv_.wait(lock);
      }
    }
  }
  // Called with mu_ let go, because the callback takes it.
  ctx.RemoveOnCancel(handle);
  return err;
}

bool AdaptiveGate::Leave(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  --in_flight_;
  bool narrowed = false;
  if (status == 429) {
    narrowed = limit_ > 1;
    // Integer division: 5 becomes 2.
    limit_ = std::max(limit_ / 2, 1);
  } else if (status != 0 && limit_ < max_) {
    ++limit_;
  }
  cv_.notify_all();
  return narrowed;
}

int AdaptiveGate::limit() const {
  std::lock_guard<std::mutex> lock(mu_);
  return limit_;
}

int AdaptiveGate::in_flight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return in_flight_;
}

}  // namespace sedgeway
