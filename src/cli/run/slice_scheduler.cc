#include "cli/run/slice_scheduler.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace sedgeway {

SliceScheduler::SliceScheduler(Context& run, size_t slices, size_t first_slice,
                               std::string first_token, int workers, size_t budget, Fetch fetch)
    : run_(run),
      budget_(std::max<size_t>(budget, 2)),
      first_token_(std::move(first_token)),
      first_slice_(first_slice),
      fetch_(std::move(fetch)),
      slices_(slices),
      next_unstarted_(first_slice),
      printing_(first_slice) {
  // The run's end wakes every wait here; requests in flight end with stop_.
  run_handle_ = run_.OnCancel([this] {
    stop_.Cancel(run_.Err());
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    changed_.notify_all();
  });
  const size_t left = first_slice < slices ? slices - first_slice : 0;
  const size_t count = std::min(left, static_cast<size_t>(std::max(1, workers)));
  for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

SliceScheduler::~SliceScheduler() {
  run_.RemoveOnCancel(run_handle_);
  Stop();
  for (std::thread& t : workers_) t.join();
}

void SliceScheduler::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  stop_.Cancel();
}

bool SliceScheduler::HasPlace(size_t slice) const {
  // One place is the printed slice's alone: the other slices never take the
  // last one.
  return slice == printing_ ? held_ < budget_ : held_ + 1 < budget_;
}

void SliceScheduler::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  // Slices are taken in print order: the slice being printed has always
  // been taken before any later one, by a worker that is not waiting on
  // those.
  while (!stopping_ && next_unstarted_ < slices_.size()) {
    FetchSlice(next_unstarted_++, lock);
  }
}

void SliceScheduler::FetchSlice(size_t index, std::unique_lock<std::mutex>& lock) {
  Slice& slice = slices_[index];
  std::string token = index == first_slice_ ? first_token_ : std::string();
  // A service that hands out a token again would send the slice round the
  // same pages for ever.
  std::unordered_set<std::string> sent;
  if (!token.empty()) sent.insert(token);
  for (size_t pages = 1;; ++pages) {
    changed_.wait(lock, [&] { return stopping_ || HasPlace(index); });
    if (stopping_) return;
    ++held_;
    lock.unlock();
    QueryAnswer answer;
    Error err = fetch_(stop_, index, token, &answer);
    lock.lock();
    if (err) {
      --held_;
      slice.failure = std::move(err);
      slice.finished = true;
      changed_.notify_all();
      return;
    }
    std::string next = answer.Header.ContinuationToken;
    const bool repeated = !next.empty() && !sent.insert(next).second;
    if (repeated) next.clear();
    // A page of a later slice waits for the slices before it: it keeps its
    // text only, and is indexed again when its turn comes.
    if (index != printing_) answer.ReleaseIndex();
    slice.pages.push_back(SlicePage{index, std::move(answer), next});
    if (repeated) {
      slice.failure = NewAPIError(
          "service repeated a continuation token",
          Error::Plain("page " + std::to_string(pages) + " of time slice " +
                       std::to_string(index + 1) + " brought a token already sent for it"));
    }
    slice.finished = next.empty();
    changed_.notify_all();
    if (slice.finished) return;
    token = std::move(next);
  }
}

Error SliceScheduler::Next(SlicePage* page, bool* done) {
  std::unique_lock<std::mutex> lock(mu_);
  *done = false;
  if (handed_out_) {
    handed_out_ = false;
    --held_;
    changed_.notify_all();
  }
  while (printing_ < slices_.size()) {
    Slice& slice = slices_[printing_];
    changed_.wait(lock, [&] { return stopping_ || !slice.pages.empty() || slice.finished; });
    if (!slice.pages.empty()) {
      *page = std::move(slice.pages.front());
      slice.pages.pop_front();
      handed_out_ = true;
      return Error();
    }
    if (slice.failure) return slice.failure;
    if (!slice.finished) {
      return NewContextError("request was cancelled or timed out",
                             stop_.Err() ? stop_.Err() : Error::Canceled());
    }
    ++printing_;
    // The next slice's worker may now take the place kept for it.
    changed_.notify_all();
  }
  *done = true;
  return Error();
}

}  // namespace sedgeway
