#ifndef SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_H_
#define SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "base/errors/error.h"

namespace sedgeway {

using Duration = std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// The cancellation context of one command: cancellable from any thread, with
// an optional deadline. Shared by reference (the command owns it; the
// interrupt watcher, the tail worker and the transport hold pointers while the
// command runs).
class Context {
 public:
  Context() = default;                    // no deadline
  explicit Context(SteadyTime deadline);  // ends at deadline
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Ends the context, with `reason` as what Err() gives from then on (a
  // cancellation: Error::Canceled or Error::CanceledBySignal). Idempotent:
  // the first reason stays. Safe from any thread and from a signal watcher
  // thread (not from a signal handler).
  void Cancel(Error reason = Error::Canceled());

  // True once cancelled or past the deadline.
  bool Done() const;
  // None while live. Whichever ended the context first decides: the reason
  // given to Cancel (also when the deadline has passed since), else
  // Error::DeadlineExceeded() once the deadline has passed.
  Error Err() const;
  std::optional<SteadyTime> deadline() const { return deadline_; }

  // Waits d, or until the context ends. Returns none when d elapsed, else Err().
  // A d of zero or less returns none at once without looking at the context.
  Error Sleep(Duration d);

  // Runs fn once when Cancel() is called (at once, on the calling thread, if
  // already cancelled). Used to wake blocking I/O; fn must be quick and must not
  // call RemoveOnCancel. Reaching the deadline does not run callbacks: code
  // that blocks must bound its wait by deadline() itself. Returns a handle for
  // RemoveOnCancel, which unregisters fn and waits for it to finish if it is
  // running; after it returns fn never runs. Handle 0 (fn already ran) is a
  // no-op.
  int OnCancel(std::function<void()> fn);
  void RemoveOnCancel(int handle);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool canceled_ = false;
  Error reason_;                // given to Cancel
  bool expired_first_ = false;  // the deadline had passed when Cancel ran
  int running_ = 0;             // handle of the callback being run, 0 if none
  std::optional<SteadyTime> deadline_;
  int next_handle_ = 1;
  std::map<int, std::function<void()>> callbacks_;
};

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the process and cancels
// `ctx` on the first one (Error::CanceledBySignal), and from then on drops output that the standard
// streams cannot take at once (see InterruptBlockedWrites); further signals are swallowed. `ctx`
// must stay alive until the process exits. POSIX: blocks the three signals in the calling thread
// and starts a watcher thread that waits for them, so it must be called on the main thread before
// any other thread is started (threads started later inherit the mask; child
// processes get the default mask back).
// Windows: a console control handler. Ctrl+C and Ctrl+Break count as SIGINT;
// closing the console, logging off and shutting down as SIGTERM, and for these
// the handler does not return, so that the run ends on its own path before
// the system ends the process (it allows about five seconds).
void StartInterruptWatcher(Context* ctx);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CONTEXT_CONTEXT_H_
