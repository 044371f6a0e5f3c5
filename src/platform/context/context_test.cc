/*
 * Checks how Context reports its end, how Sleep wakes, and when cancel callbacks run. The tests
 * use real clocks and threads: lower bounds are exact, while upper bounds of 10 seconds against
 * 30-second sleeps tell an early wake from a full wait even on a slow machine.
 */
#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

TEST(ContextTest, ErrorsTellCancellationFromDeadline) {
  Context live;
  EXPECT_FALSE(live.Done());
  EXPECT_TRUE(live.Err().ok());

  Context canceled;
  canceled.Cancel();
  canceled.Cancel();  // idempotent
  EXPECT_TRUE(canceled.Done());
  EXPECT_TRUE(canceled.Err().IsCanceled());
  EXPECT_EQ(canceled.Err().Text(), "context canceled");
  // A plain cancellation carries signal number 0.
  EXPECT_EQ(canceled.Err().CancelSignal(), 0);

  // The first reason stays.
  Context signalled;
  signalled.Cancel(Error::CanceledBySignal(15));
  signalled.Cancel(Error::CanceledBySignal(2));
  EXPECT_TRUE(signalled.Err().IsCanceled());
  EXPECT_EQ(signalled.Err().CancelSignal(), 15);

  // A deadline already in the past makes the context expired without waiting.
  Context expired(Clock::now() - milliseconds(1));
  EXPECT_TRUE(expired.Done());
  EXPECT_TRUE(expired.Err().IsDeadlineExceeded());
  EXPECT_EQ(expired.Err().Text(), "context deadline exceeded");
  // A cancellation after the deadline does not rewrite the reason.
  expired.Cancel();
  EXPECT_TRUE(expired.Err().IsDeadlineExceeded());

  // A cancellation before the deadline stays the reason once it passes.
  Context soon(Clock::now() + milliseconds(20));
  soon.Cancel();
  // Sleeps past the 20 ms deadline, so Err must rely on what Cancel recorded and not on the clock.
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_TRUE(soon.Err().IsCanceled());
}

TEST(ContextTest, SleepRunsItsCourseOnALiveContext) {
  // The deadline lies far beyond the sleep, so the wake time is the limit and Sleep returns none.
  Context ctx(Clock::now() + seconds(30));
  auto start = Clock::now();
  EXPECT_TRUE(ctx.Sleep(milliseconds(30)).ok());
  EXPECT_GE(Clock::now() - start, milliseconds(30));
}

TEST(ContextTest, NonPositiveSleepIgnoresTheContext) {
  Context ctx;
  ctx.Cancel();
  EXPECT_TRUE(ctx.Sleep(Duration::zero()).ok());
  EXPECT_TRUE(ctx.Sleep(-milliseconds(5)).ok());
  // A positive duration does look at the context and returns at once.
  EXPECT_TRUE(ctx.Sleep(milliseconds(5)).IsCanceled());
}

TEST(ContextTest, CancelFromAnotherThreadWakesSleep) {
  Context ctx;
  std::thread canceler([&] {
    std::this_thread::sleep_for(milliseconds(50));
    ctx.Cancel();
  });
  auto start = Clock::now();
  // Either order of the threads works: if Cancel comes first, the wait finds the context already
  // cancelled.
  Error err = ctx.Sleep(seconds(30));
  canceler.join();
  EXPECT_TRUE(err.IsCanceled());
  EXPECT_LT(Clock::now() - start, seconds(10));
}

TEST(ContextTest, DeadlineEndsSleep) {
  Context ctx(Clock::now() + milliseconds(50));
  auto start = Clock::now();
  Error err = ctx.Sleep(seconds(30));
  EXPECT_TRUE(err.IsDeadlineExceeded());
  // Sleep waits until the earlier of deadline and wake time, so it must not return before the
  // deadline.
  EXPECT_GE(Clock::now() - start, milliseconds(50));
  EXPECT_LT(Clock::now() - start, seconds(10));
}

TEST(ContextTest, OnCancelCallbacks) {
  Context ctx;
  int first = 0, removed = 0;
  ctx.OnCancel([&] { ++first; });
  int handle = ctx.OnCancel([&] { ++removed; });
  ctx.RemoveOnCancel(handle);
  ctx.Cancel();
  // The second Cancel returns early, so `first` stays at 1.
  ctx.Cancel();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(removed, 0);

  // Registered after the cancellation: runs at once.
  int late = 0;
  // The callback runs on this thread inside OnCancel, so a plain int can be read right after.
  int late_handle = ctx.OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
  // The handle is 0 here, which makes the removal a no-op.
  ctx.RemoveOnCancel(late_handle);
}

TEST(ContextTest, RemoveOnCancelWaitsForARunningCallback) {
  Context ctx;
  std::atomic<bool> started{false}, finished{false};
  int handle = ctx.OnCancel([&] {
    started = true;
    std::this_thread::sleep_for(milliseconds(100));
    finished = true;
  });
  std::thread canceler([&] { ctx.Cancel(); });
  while (!started) std::this_thread::yield();
  // `started` is set inside the callback, so it has begun by now. Without the wait in
  // RemoveOnCancel, `finished` would most likely still be false, as it is set 100 ms later.
  ctx.RemoveOnCancel(handle);
  EXPECT_TRUE(finished);
  canceler.join();
}

}  // namespace
}  // namespace sedgeway
