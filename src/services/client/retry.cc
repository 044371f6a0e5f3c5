/*
 * Decides which HTTP statuses are worth another attempt and how long to wait before it. The
 * backoff is a random draw below a cap that doubles with each retry. ParseRetryAfter turns a
 * header value, a number of seconds or an HTTP date, into a wait, and DelayBefore lets a positive
 * one replace the backoff, up to MaxDelay. A wait of 0 from the header stands for none asked, and
 * waits too long for 64 bits of nanoseconds become the largest value.
 */
#include "services/client/retry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "base/format/calendar.h"
#include "base/format/integer.h"

namespace sedgeway {

namespace {

using std::chrono::nanoseconds;

// Keeps the shift below the width of the integer. A base of 1 s shifted by 30 is about 1.07e18 ns,
// which still fits.
constexpr int64_t kMaxShift = 30;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The three layouts of an HTTP date, read with the rules of Go's time.Parse.
using F = TimeField;
// "Mon, 02 Jan 2006 15:04:05 GMT"
constexpr TimeLayoutItem kImfFixdate[] = {
    {F::kWeekdayShort}, {F::kLiteral, ", "},  {F::kDay},    {F::kLiteral, " "},
    {F::kMonthShort},   {F::kLiteral, " "},   {F::kYear},   {F::kLiteral, " "},
    {F::kHour},         {F::kLiteral, ":"},   {F::kMinute}, {F::kLiteral, ":"},
    {F::kSecond},       {F::kLiteral, " GMT"}};
// "Monday, 02-Jan-06 15:04:05 MST"
constexpr TimeLayoutItem kRfc850[] = {{F::kWeekdayLong},  {F::kLiteral, ", "}, {F::kDay},
                                      {F::kLiteral, "-"}, {F::kMonthShort},    {F::kLiteral, "-"},
                                      {F::kYear2},        {F::kLiteral, " "},  {F::kHour},
                                      {F::kLiteral, ":"}, {F::kMinute},        {F::kLiteral, ":"},
                                      {F::kSecond},       {F::kLiteral, " "},  {F::kZoneName}};
// "Mon Jan _2 15:04:05 2006"
constexpr TimeLayoutItem kAsctime[] = {{F::kWeekdayShort}, {F::kLiteral, " "}, {F::kMonthShort},
                                       {F::kLiteral, " "}, {F::kDayPadded},    {F::kLiteral, " "},
                                       {F::kHour},         {F::kLiteral, ":"}, {F::kMinute},
                                       {F::kLiteral, ":"}, {F::kSecond},       {F::kLiteral, " "},
                                       {F::kYear}};

// Expects digits only: "120" goes through 1, 12 and 120 to 120 s in nanoseconds.
nanoseconds SaturatingSeconds(std::string_view digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t seconds = 0;
  for (char c : digits) {
    // The test is rearranged so that it cannot overflow itself, and it runs before the
    // multiplication that could.
    if (seconds > (kMax - (c - '0')) / 10) return nanoseconds(kMax);
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kMax / kNanosPerSecond) return nanoseconds(kMax);
  return nanoseconds(seconds * kNanosPerSecond);
}

}  // namespace

JitterSource::JitterSource() {
  std::random_device device;
  // The clock is mixed in because the standard allows random_device to yield the same sequence on
  // each run.
  std::seed_seq seq{
      device(), device(), device(), device(),
      static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count())};
  source_.seed(seq);
}

// Both 0 and max can be drawn. The distribution needs a range that is not reversed, hence the
// early return.
int64_t JitterSource::Draw(int64_t max) {
  if (max <= 0) return 0;
  std::uniform_int_distribution<int64_t> dist(0, max);
  return dist(source_);
}

// With a BaseDelay of 100 ms and a MaxDelay of 1 s, retry 0 draws from 0 to 100 ms and retry 3 up
// to 800 ms; retry 4 would reach 1600 ms and is capped at 1 s. A negative retry counts as 0.
nanoseconds RetryPolicy::BackoffDelay(int64_t retry, JitterSource& jitter) const {
  if (BaseDelay.count() <= 0) return nanoseconds(0);
  const int64_t n = std::clamp<int64_t>(retry, 0, kMaxShift);
  // Shift as unsigned so that an overflow wraps (and is caught below) rather
  // than being undefined.
  const int64_t d =
      static_cast<int64_t>(static_cast<uint64_t>(BaseDelay.count()) << static_cast<unsigned>(n));
  int64_t cap = (d > 0 && d <= MaxDelay.count()) ? d : MaxDelay.count();
  if (cap <= 0) return nanoseconds(0);
  return nanoseconds(jitter.Draw(cap));
}

// A Retry-After of 120 s under a MaxDelay of 30 s waits 30 s, without jitter. The backoff is
// worked out first in either case, so the jitter source moves on even when the header wins.
nanoseconds RetryPolicy::DelayBefore(int64_t retry, nanoseconds retry_after,
                                     JitterSource& jitter) const {
  const nanoseconds backoff = BackoffDelay(retry, jitter);
  if (retry_after.count() > 0) return std::min(retry_after, MaxDelay);
  return backoff;
}

bool IsRetryableStatus(int status) { return status == 429 || (status >= 500 && status <= 599); }

// Gives 0 for a value that is empty, unreadable or a date already past.
nanoseconds ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return nanoseconds(0);

  std::string_view digits = value;
  bool negative = false;
  // "+5" means 5 s and "-5" no wait. The date layouts below get the value with its sign still on.
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // The empty test is needed because all_of holds for an empty range, and a lone sign would then
  // pass as a number.
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit)) {
    if (negative) return nanoseconds(0);  // "-0" included: no wait either way
    return SaturatingSeconds(digits);
  }

  for (const TimeLayout layout :
       {TimeLayout(kImfFixdate), TimeLayout(kRfc850), TimeLayout(kAsctime)}) {
    ParsedTime at;
    if (!ParseTimeLayout(value, layout, &at)) continue;
    const int64_t at_seconds = at.UnixSeconds(), at_nanos = at.nanos;
    // Four-digit years reach beyond what 64 bits of nanoseconds hold, so the
    // difference is taken in seconds first and saturated.
    const int64_t now_total =
        std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
    // Rounds down also before 1970: a total of -1 ns gives -1 s and 999999999 ns, so now_nanos is
    // never negative.
    const int64_t now_seconds = now_total / kNanosPerSecond - (now_total % kNanosPerSecond < 0);
    const int64_t now_nanos = now_total - now_seconds * kNanosPerSecond;
    const int64_t diff_seconds = at_seconds - now_seconds;
    if (diff_seconds < 0) return nanoseconds(0);
    // Stops one whole second short of the limit, which leaves room for the nanoseconds added
    // below.
    if (diff_seconds >= std::numeric_limits<int64_t>::max() / kNanosPerSecond) {
      return nanoseconds(std::numeric_limits<int64_t>::max());
    }
    const int64_t wait = diff_seconds * kNanosPerSecond + (at_nanos - now_nanos);
    // Within the same second the date can still be past: 0 s and a now_nanos of 500000000 give a
    // negative wait, which becomes 0.
    return nanoseconds(std::max<int64_t>(wait, 0));
  }
  return nanoseconds(0);
}

}  // namespace sedgeway
