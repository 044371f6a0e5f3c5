#ifndef SEDGEWAY_CLI_RUN_SLICE_SCHEDULER_H_
#define SEDGEWAY_CLI_RUN_SLICE_SCHEDULER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors/error.h"
#include "platform/context/context.h"
#include "services/client/decode_stream.h"

namespace sedgeway {

// A page of one slice, in the order the slices are printed.
struct SlicePage {
  size_t slice = 0;
  QueryAnswer answer;
  // The token that brings the slice's next page; empty when this page is
  // the slice's last.
  std::string next_token;
};

// Fetches the pages of a range's time slices on worker threads and hands
// them out in print order: every page of a slice, token after token, then
// the next slice's. Each worker takes the next slice nobody has started and
// follows its tokens one request at a time, so at most `workers` requests
// are in flight.
//
// Pages fetched and not yet printed (those in flight, those waiting and the
// one handed out last) are at most `budget`: a worker waits before a request
// that would pass it. The slice being printed keeps one place of the budget
// to itself, so it can always fetch, and the printer is never left waiting
// on a slice that cannot move.
//
// A slice whose request fails, or whose service hands out a token the slice
// has already sent, ends there: the printer gets its pages before the
// failure, then the failure. Slices after it may have been fetched; they are
// never handed out.
class SliceScheduler {
 public:
  // Fetches the page that `token` brings ("": the first) of `slice`;
  // called on the workers, at most one call per slice at a time. Must end
  // soon once `ctx` does.
  using Fetch =
      std::function<Error(Context& ctx, size_t slice, const std::string& token, QueryAnswer* out)>;

  // Starts `workers` threads (no more than there are slices left) over the
  // slices from `first_slice` to `slices` - 1; `first_slice` starts from
  // `first_token` (an empty one: its first page). `budget` is at least 2.
  // The run's context `run` stops the workers when it ends.
  SliceScheduler(Context& run, size_t slices, size_t first_slice, std::string first_token,
                 int workers, size_t budget, Fetch fetch);
  // Stops and waits for the workers.
  ~SliceScheduler();
  SliceScheduler(const SliceScheduler&) = delete;
  SliceScheduler& operator=(const SliceScheduler&) = delete;

  // Waits for the next page in print order, giving back the place of the
  // page handed out before (printed by now). *done, with no error, once
  // every slice has been handed out whole; a slice's failure, when reached,
  // is returned as it came. Called by one thread, the printer.
  Error Next(SlicePage* page, bool* done);

  // Ends the work: requests in flight are abandoned, the workers return.
  void Stop();

 private:
  struct Slice {
    std::deque<SlicePage> pages;
    bool finished = false;  // every page is in `pages`, or `failure` is set
    Error failure;
  };

  void Work();
  // Fetches the pages of `slice`; called with `lock` held, returns with it
  // held.
  void FetchSlice(size_t slice, std::unique_lock<std::mutex>& lock);
  // Whether a request for `slice` may start now.
  bool HasPlace(size_t slice) const;

  Context stop_;
  Context& run_;
  int run_handle_ = 0;
  const size_t budget_;
  const std::string first_token_;
  const size_t first_slice_;
  Fetch fetch_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Slice> slices_;
  size_t next_unstarted_;
  size_t printing_;
  // Pages fetched or in flight and not yet given back by the printer.
  size_t held_ = 0;
  bool handed_out_ = false;  // a page handed out is still held
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // last: started once the rest exists
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_SLICE_SCHEDULER_H_
