/*
 * Checks the waiting rules of the request retry loop: the back-off bounds, the choice between
 * back-off and the service's own wait, the statuses worth retrying and the reading of Retry-After
 * texts. The random draws have no fixed seed, so those cases test bounds and spread over many
 * draws instead of exact values. Dates are measured from a fixed instant, which keeps them
 * independent of the machine's clock. The last case covers the real clock with a cancelled
 * context.
 */
#include "services/client/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <string>

#include "services/client/clock.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(BackoffDelayTest, DrawsWithinTheDoublingCap) {
  JitterSource jitter;
  RetryPolicy policy;  // 200 ms base, 10 s cap
  // With the 200 ms base, retry 5 gives 200 << 5 = 6400 ms, while retry 6 would give 12.8 s and
  // falls to the 10 s cap. The -5 row must behave as retry 0, and 1000 must not shift past the
  // width of the integer.
  const struct {
    int64_t retry;
    nanoseconds cap;
  } cases[] = {
      {-5, milliseconds(200)}, {0, milliseconds(200)},  {1, milliseconds(400)},
      {2, milliseconds(800)},  {5, milliseconds(6400)}, {6, seconds(10)},
      {30, seconds(10)},       {1000, seconds(10)},
  };
  for (const auto& c : cases) {
    std::set<int64_t> seen;
    nanoseconds largest(0);
    for (int i = 0; i < 200; ++i) {
      const nanoseconds d = policy.BackoffDelay(c.retry, jitter);
      ASSERT_GE(d.count(), 0) << "retry " << c.retry;
      ASSERT_LE(d, c.cap) << "retry " << c.retry;
      seen.insert(d.count());
      largest = std::max(largest, d);
    }
    // Waits are counted in nanoseconds, so even the smallest range has over 200 million values and
    // 200 uniform draws hardly ever repeat.
    EXPECT_GT(seen.size(), 100u) << "no jitter for retry " << c.retry;
    EXPECT_GT(largest, c.cap / 2) << "retry " << c.retry;
  }
}

TEST(BackoffDelayTest, NoBaseMeansNoWait) {
  JitterSource jitter;
  for (nanoseconds base : {nanoseconds(0), nanoseconds(-1)}) {
    RetryPolicy policy;
    policy.BaseDelay = base;
    EXPECT_EQ(policy.BackoffDelay(3, jitter), nanoseconds(0));
  }
}

TEST(BackoffDelayTest, OverflowingShiftFallsBackToTheCap) {
  JitterSource jitter;
  RetryPolicy policy;
  policy.BaseDelay = seconds(10);  // 10 s << 30 overflows 64 bits
  policy.MaxDelay = nanoseconds(std::numeric_limits<int64_t>::max());
  // 10^10 ns times 2^30 is about 1.07 * 10^19, above the int64_t maximum of about 9.22 * 10^18; a
  // wrapped product could show up as a negative wait.
  for (int i = 0; i < 50; ++i) EXPECT_GE(policy.BackoffDelay(30, jitter).count(), 0);

  policy.BaseDelay = nanoseconds(1);
  policy.MaxDelay = nanoseconds(3);
  std::set<int64_t> seen;
  // Retry 40 is clamped to 30, and 1 ns << 30 is far above 3 ns, so the cap is 3. With four
  // possible values, 200 draws practically never miss one.
  for (int i = 0; i < 200; ++i) seen.insert(policy.BackoffDelay(40, jitter).count());
  EXPECT_EQ(seen, (std::set<int64_t>{0, 1, 2, 3}));  // both ends included
}

TEST(DelayBeforeTest, RetryAfterReplacesTheBackOffWithinTheCap) {
  JitterSource jitter;
  RetryPolicy policy;  // 10 s cap
  policy.BaseDelay = seconds(1);
  const struct {
    nanoseconds retry_after;
    nanoseconds want;  // negative: the back-off's range [0, 1 s]
  } cases[] = {
      {seconds(3), seconds(3)},
      {seconds(60), seconds(10)},
      {nanoseconds(0), nanoseconds(-1)},
      {nanoseconds(-5), nanoseconds(-1)},
  };
  for (const auto& c : cases) {
    const nanoseconds d = policy.DelayBefore(0, c.retry_after, jitter);
    // A wait the service asked for has no jitter and can be compared exactly; the fallback is a
    // random draw, so just its bounds are known.
    if (c.want.count() >= 0) {
      EXPECT_EQ(d, c.want) << c.retry_after.count();
    } else {
      EXPECT_GE(d.count(), 0);
      EXPECT_LE(d, seconds(1));
    }
  }
  policy.BaseDelay = nanoseconds(0);  // no back-off, but the service's wait holds
  EXPECT_EQ(policy.DelayBefore(2, seconds(2), jitter), seconds(2));
}

TEST(IsRetryableStatusTest, OnlyTooManyRequestsAndServerErrors) {
  for (int status : {429, 500, 503, 599}) EXPECT_TRUE(IsRetryableStatus(status)) << status;
  // 428 and 430 are the neighbours of 429, and 499 and 600 those of the 5xx range, so a bound that
  // is off by one fails here.
  for (int status : {200, 301, 400, 401, 403, 404, 428, 430, 499, 600}) {
    EXPECT_FALSE(IsRetryableStatus(status)) << status;
  }
}

TEST(ParseRetryAfterTest, SecondsAndHTTPDates) {
  // Wednesday 2025-01-15 14:30:00 UTC.
  const auto now = std::chrono::system_clock::time_point(seconds(1736951400));
  // A count of int64_t nanoseconds reaches about 292 years, so the long row of nines and the year
  // 9999 both saturate.
  const struct {
    const char* value;
    nanoseconds want;
  } cases[] = {
      {"", seconds(0)},
      {"5", seconds(5)},
      {"+5", seconds(5)},
      {" 7\t", seconds(7)},
      {"0", seconds(0)},
      {"-5", seconds(0)},
      {"5.5", seconds(0)},
      {"soon", seconds(0)},
      {"99999999999999999999999", nanoseconds(std::numeric_limits<int64_t>::max())},
      // IMF-fixdate.
      {"Wed, 15 Jan 2025 14:30:30 GMT", seconds(30)},
      {"wed, 15 JAN 2025 14:30:30 GMT", seconds(30)},  // names ignore case
      {"Fri, 15 Jan 2025 14:30:30 GMT", seconds(30)},  // day name not checked against date
      {"Wed, 15 Jan 2025 14:31:00.5 GMT", milliseconds(60500)},
      {"Thu, 16 Jan 2025 14:30:00 GMT", seconds(86400)},
      {"Wed, 15 Jan 2025 14:29:59 GMT", seconds(0)},  // past
      {"Wed, 15 Jan 2025 14:30:30 UTC", seconds(0)},  // zone must be GMT
      {"Wed, 15 Jan 2025 14:30:30 GMT extra", seconds(0)},
      {"Sat, 29 Feb 2025 14:30:30 GMT", seconds(0)},  // no such day
      {"Wed, 15 Jan 2025 24:00:00 GMT", seconds(0)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", nanoseconds(std::numeric_limits<int64_t>::max())},
      {"Mon, 01 Jan 0001 00:00:00 GMT", seconds(0)},
      // RFC 850.
      {"Wednesday, 15-Jan-25 14:30:30 GMT", seconds(30)},
      {"Wednesday, 15-Jan-25 14:30:30 UTC", seconds(30)},
      {"Wednesday, 15-Jan-25 14:30:30 GMT+1", seconds(0)},  // 13:30:30 UTC
      {"Wednesday, 15-Jan-25 15:30:30 GMT+1", seconds(30)},
      {"Wednesday, 15-Jan-69 14:30:30 GMT", seconds(0)},  // 1969
      {"Wed, 15-Jan-25 14:30:30 GMT", seconds(0)},        // needs the full day name
      // asctime.
      {"Wed Jan 15 14:30:30 2025", seconds(30)},
      {"Thu Jan 16 14:30:00 2025", seconds(86400)},
      {"Sat Feb  1 14:30:00 2025", seconds(17 * 86400)},
      {"Sat Feb 1 14:30:00 2025", seconds(17 * 86400)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRetryAfter(c.value, now), c.want) << '"' << c.value << '"';
  }
}

TEST(RealClockTest, ZeroDoesNotLookAtTheContext) {
  Context ctx;
  ctx.Cancel();
  EXPECT_TRUE(RealClock().Sleep(ctx, nanoseconds(0)).ok());
  // The same cancelled context ends a positive wait with an error.
  EXPECT_TRUE(RealClock().Sleep(ctx, milliseconds(50)).IsCanceled());
}

}  // namespace
}  // namespace sedgeway
