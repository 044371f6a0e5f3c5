#include "platform/context/context.h"

#include <atomic>

#include "platform/context/context_internal.h"
#include "platform/io/output.h"

namespace sedgeway {

Context::Context(SteadyTime deadline) : deadline_(deadline) {}

void Context::Cancel(Error reason) {
  std::unique_lock<std::mutex> lock(mu_);
  if (canceled_) return;
  canceled_ = true;
  reason_ = std::move(reason);
  // A deadline that has already passed stays the reason, as it would have been
  // had anyone looked before the cancellation.
  expired_first_ = deadline_ && std::chrono::steady_clock::now() >= *deadline_;
  cv_.notify_all();
  // Callbacks run one at a time without the lock, so that they may call back
  // into the context (Done, Err) and RemoveOnCancel can wait for a running one.
  while (!callbacks_.empty()) {
    auto it = callbacks_.begin();
    running_ = it->first;
    std::function<void()> fn = std::move(it->second);
    callbacks_.erase(it);
    lock.unlock();
    fn();
    lock.lock();
    running_ = 0;
    cv_.notify_all();
  }
}

bool Context::Done() const {
  std::lock_guard<std::mutex> lock(mu_);
  return canceled_ || (deadline_ && std::chrono::steady_clock::now() >= *deadline_);
}

Error Context::Err() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (canceled_) return expired_first_ ? Error::DeadlineExceeded() : reason_;
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
    return Error::DeadlineExceeded();
  }
  return Error();
}

Error Context::Sleep(Duration d) {
  if (d <= Duration::zero()) return Error();
  SteadyTime wake = std::chrono::steady_clock::now() + d;
  std::unique_lock<std::mutex> lock(mu_);
  bool by_deadline = deadline_ && *deadline_ <= wake;
  SteadyTime until = by_deadline ? *deadline_ : wake;
  bool canceled = cv_.wait_until(lock, until, [this] { return canceled_; });
  lock.unlock();
  if (canceled || by_deadline) return Err();
  return Error();
}

int Context::OnCancel(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!canceled_) {
      int handle = next_handle_++;
      callbacks_.emplace(handle, std::move(fn));
      return handle;
    }
  }
  fn();
  return 0;
}

void Context::RemoveOnCancel(int handle) {
  if (handle == 0) return;
  std::unique_lock<std::mutex> lock(mu_);
  callbacks_.erase(handle);
  cv_.wait(lock, [this, handle] { return running_ != handle; });
}

namespace {

// The first signal the watcher caught, or 0.
std::atomic<int> g_caught_signal{0};

}  // namespace

void DeliverInterrupt(Context* ctx, int sig) {
  int none = 0;
  // Only the first one counts; later ones are swallowed.
  if (!g_caught_signal.compare_exchange_strong(none, sig)) return;
  ctx->Cancel(Error::CanceledBySignal(sig));
  // Output that a stalled reader no longer takes must not keep the process
  // from ending.
  InterruptBlockedWrites();
}

}  // namespace sedgeway
