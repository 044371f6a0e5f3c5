#include "mcp/result_budget.h"

#include <algorithm>
#include <optional>

namespace sedgeway {

namespace {

uint64_t NextAge(std::mutex& mu, uint64_t& next) {
  std::lock_guard<std::mutex> lock(mu);
  return next++;
}

}  // namespace

ResultBudget::Share::Share(ResultBudget& budget)
    : budget_(budget), age_(NextAge(budget.mu_, budget.next_age_)) {}

ResultBudget::Share::~Share() {
  std::lock_guard<std::mutex> lock(budget_.mu_);
  budget_.held_ -= held_;
  budget_.taking_.erase(age_);
  budget_.cv_.notify_all();
}

bool ResultBudget::Share::GrowTo(size_t bytes, Context& stop) {
  ResultBudget& b = budget_;
  // Registered before the lock is taken: the callback takes it, and taking
  // it back out waits for a callback that runs.
  const int handle = stop.OnCancel([&b] {
    std::lock_guard<std::mutex> lock(b.mu_);
    b.cv_.notify_all();
  });
  bool taken = true;
  {
    std::unique_lock<std::mutex> lock(b.mu_);
    if (bytes > held_) {
      const size_t more = bytes - held_;
      b.taking_.insert(age_);
      auto may_take = [&] { return b.held_ + more <= b.total_ || *b.taking_.begin() == age_; };
      auto done = [&] { return may_take() || stop.Done(); };
      // The deadline runs no callback: the wait ends at it by itself.
      if (const std::optional<SteadyTime> deadline = stop.deadline()) {
        b.cv_.wait_until(lock, *deadline, done);
      } else {
        b.cv_.wait(lock, done);
      }
      taken = may_take();
      if (taken) {
        held_ = bytes;
        b.held_ += more;
      } else if (held_ == 0) {
        b.taking_.erase(age_);
      }
    }
  }
  stop.RemoveOnCancel(handle);
  return taken;
}

size_t ResultBudget::Share::held() const {
  std::lock_guard<std::mutex> lock(budget_.mu_);
  return held_;
}

size_t ResultBudget::held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_;
}

void RecordWriter::Write(std::string_view data) {
  if (over_ || dropped_) return;
  if (data.size() > cap_ - text_.size()) {
    over_ = true;
    std::string().swap(text_);
    stop_.Cancel();
    return;
  }
  const size_t needed = text_.size() + data.size();
  if (needed > text_.capacity()) {
    // Grown as a string grows, but never past the cap, and paid for first.
    const size_t capacity = std::min(std::max(needed, 2 * text_.capacity()), cap_);
    if (!share_.GrowTo(capacity > free_ ? capacity - free_ : 0, stop_)) {
      dropped_ = true;
      std::string().swap(text_);
      return;
    }
    // A string of its own: reserve() on this one would double it anyway.
    std::string grown;
    grown.reserve(capacity);
    grown.append(text_);
    text_.swap(grown);
  }
  text_.append(data);
}

}  // namespace sedgeway
