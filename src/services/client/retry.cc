#include "services/client/retry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/format/calendar.h"

namespace sedgeway {

namespace {

using std::chrono::nanoseconds;

constexpr int64_t kMaxShift = 30;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// ---- HTTP-date parsing, with the rules of Go's time.Parse for the three
// layouts that HTTP allows.

enum class Elem {
  kLiteral,
  kWeekdayShort,  // Mon
  kWeekdayLong,   // Monday
  kMonthShort,    // Jan
  kDayZero,       // 02
  kDayUnder,      // _2
  kYear4,         // 2006
  kYear2,         // 06
  kHour,          // 15
  kMinute,        // 04
  kSecond,        // 05
  kZone,          // MST
};

struct LayoutItem {
  Elem elem;
  std::string_view literal = {};
};

constexpr std::string_view kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Mon, 02 Jan 2006 15:04:05 GMT"
const std::vector<LayoutItem> kImfFixdate = {
    {Elem::kWeekdayShort}, {Elem::kLiteral, ", "},  {Elem::kDayZero}, {Elem::kLiteral, " "},
    {Elem::kMonthShort},   {Elem::kLiteral, " "},   {Elem::kYear4},   {Elem::kLiteral, " "},
    {Elem::kHour},         {Elem::kLiteral, ":"},   {Elem::kMinute},  {Elem::kLiteral, ":"},
    {Elem::kSecond},       {Elem::kLiteral, " GMT"}};
// "Monday, 02-Jan-06 15:04:05 MST"
const std::vector<LayoutItem> kRfc850 = {
    {Elem::kWeekdayLong}, {Elem::kLiteral, ", "}, {Elem::kDayZero}, {Elem::kLiteral, "-"},
    {Elem::kMonthShort},  {Elem::kLiteral, "-"},  {Elem::kYear2},   {Elem::kLiteral, " "},
    {Elem::kHour},        {Elem::kLiteral, ":"},  {Elem::kMinute},  {Elem::kLiteral, ":"},
    {Elem::kSecond},      {Elem::kLiteral, " "},  {Elem::kZone}};
// "Mon Jan _2 15:04:05 2006"
const std::vector<LayoutItem> kAsctime = {
    {Elem::kWeekdayShort}, {Elem::kLiteral, " "}, {Elem::kMonthShort}, {Elem::kLiteral, " "},
    {Elem::kDayUnder},     {Elem::kLiteral, " "}, {Elem::kHour},       {Elem::kLiteral, ":"},
    {Elem::kMinute},       {Elem::kLiteral, ":"}, {Elem::kSecond},     {Elem::kLiteral, " "},
    {Elem::kYear4}};

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index of the name that s starts with, ignoring ASCII case; -1 if none.
template <size_t N>
int LookupName(const std::string_view (&names)[N], std::string_view* s) {
  for (size_t i = 0; i < N; ++i) {
    std::string_view name = names[i];
    if (s->size() < name.size()) continue;
    bool same = true;
    for (size_t j = 0; j < name.size() && same; ++j) {
      same = LowerASCII((*s)[j]) == LowerASCII(name[j]);
    }
    if (same) {
      s->remove_prefix(name.size());
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string_view CutSpace(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// A blank in the layout matches any run of blanks in the value.
bool SkipLiteral(std::string_view* value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix.front() == ' ') {
      if (!value->empty() && value->front() != ' ') return false;
      prefix = CutSpace(prefix);
      *value = CutSpace(*value);
      continue;
    }
    if (value->empty() || value->front() != prefix.front()) return false;
    prefix.remove_prefix(1);
    value->remove_prefix(1);
  }
  return true;
}

// A zone abbreviation: "UTC", "GMT" with an optional signed hour offset, or
// three to five upper-case letters (four or five ending in T). Sets the
// offset east of UTC in seconds; names other than GMT+N count as UTC.
bool ParseZone(std::string_view* value, int64_t* offset_seconds) {
  std::string_view v = *value;
  *offset_seconds = 0;
  if (v.size() < 3) return false;
  if (v.substr(0, 4) == "ChST" || v.substr(0, 4) == "MeST") {
    value->remove_prefix(4);
    return true;
  }
  if (v.substr(0, 3) == "GMT") {
    size_t n = 3;
    if (v.size() > 3 && (v[3] == '+' || v[3] == '-')) {
      size_t d = 4;
      int64_t hours = 0;
      while (IsDigit(v, d) && hours <= 23) hours = hours * 10 + (v[d++] - '0');
      if (d > 4 && hours <= 23) {
        n = d;
        *offset_seconds = (v[3] == '-' ? -hours : hours) * 3600;
      }
    }
    value->remove_prefix(n);
    return true;
  }
  size_t upper = 0;
  while (upper < 6 && upper < v.size() && v[upper] >= 'A' && v[upper] <= 'Z') ++upper;
  if ((upper == 5 && v[4] == 'T') || (upper == 4 && (v[3] == 'T' || v.substr(0, 4) == "WITA")) ||
      upper == 3) {
    value->remove_prefix(upper);
    return true;
  }
  return false;
}

// Parses the whole value against the layout; on success sets the instant as
// seconds since the Unix epoch plus a fraction in nanoseconds.
bool ParseLayout(std::string_view value, const std::vector<LayoutItem>& layout,
                 int64_t* unix_seconds, int64_t* fraction_nanos) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0, zone_offset = 0;
  for (const LayoutItem& item : layout) {
    switch (item.elem) {
      case Elem::kLiteral:
        if (!SkipLiteral(&value, item.literal)) return false;
        break;
      case Elem::kWeekdayShort:
        // The day name is checked for form only, as HTTP readers do.
        if (LookupName(kShortDays, &value) < 0) return false;
        break;
      case Elem::kWeekdayLong:
        if (LookupName(kLongDays, &value) < 0) return false;
        break;
      case Elem::kMonthShort: {
        int m = LookupName(kShortMonths, &value);
        if (m < 0) return false;
        month = m + 1;
        break;
      }
      case Elem::kDayZero:
      case Elem::kDayUnder:
        if (item.elem == Elem::kDayUnder && !value.empty() && value.front() == ' ') {
          value.remove_prefix(1);
        }
        if (!TakeTwoDigitNumber(&value, item.elem == Elem::kDayZero, &day) || day < 1 || day > 31) {
          return false;
        }
        break;
      case Elem::kYear4:
        if (value.size() < 4 || !IsDigit(value, 0) || !IsDigit(value, 1) || !IsDigit(value, 2) ||
            !IsDigit(value, 3)) {
          return false;
        }
        year = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 +
               (value[3] - '0');
        value.remove_prefix(4);
        break;
      case Elem::kYear2:
        if (!IsDigit(value, 0) || !IsDigit(value, 1)) return false;
        year = (value[0] - '0') * 10 + (value[1] - '0');
        year += year >= 69 ? 1900 : 2000;
        value.remove_prefix(2);
        break;
      case Elem::kHour:
        if (!TakeTwoDigitNumber(&value, false, &hour) || hour >= 24) return false;
        break;
      case Elem::kMinute:
        if (!TakeTwoDigitNumber(&value, true, &minute) || minute >= 60) return false;
        break;
      case Elem::kSecond:
        if (!TakeTwoDigitNumber(&value, true, &second) || second >= 60) return false;
        // A fraction of a second is accepted even though the layout has none.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && IsDigit(value, 1)) {
          size_t n = 1;
          int64_t scale = kNanosPerSecond;
          while (IsDigit(value, n)) {
            if (scale > 1) {
              scale /= 10;
              nanos += (value[n] - '0') * scale;
            }
            ++n;
          }
          value.remove_prefix(n);
        }
        break;
      case Elem::kZone:
        if (value.substr(0, 3) == "UTC") {
          value.remove_prefix(3);
        } else if (!ParseZone(&value, &zone_offset)) {
          return false;
        }
        break;
    }
  }
  if (!value.empty()) return false;
  if (!IsCalendarDate(year, month, day)) return false;
  *unix_seconds = DaysSinceUnixEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                  second - zone_offset;
  *fraction_nanos = nanos;
  return true;
}

nanoseconds SaturatingSeconds(std::string_view digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t seconds = 0;
  for (char c : digits) {
    if (seconds > (kMax - (c - '0')) / 10) return nanoseconds(kMax);
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds > kMax / kNanosPerSecond) return nanoseconds(kMax);
  return nanoseconds(seconds * kNanosPerSecond);
}

}  // namespace

JitterSource::JitterSource() {
  std::random_device device;
  std::seed_seq seq{
      device(), device(), device(), device(),
      static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count())};
  source_.seed(seq);
}

int64_t JitterSource::Draw(int64_t max) {
  if (max <= 0) return 0;
  std::uniform_int_distribution<int64_t> dist(0, max);
  return dist(source_);
}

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

bool IsRetryableStatus(int status) { return status == 429 || (status >= 500 && status <= 599); }

nanoseconds ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return nanoseconds(0);

  std::string_view digits = value;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (negative) return nanoseconds(0);  // "-0" included: no wait either way
    return SaturatingSeconds(digits);
  }

  for (const auto* layout : {&kImfFixdate, &kRfc850, &kAsctime}) {
    int64_t at_seconds = 0, at_nanos = 0;
    if (!ParseLayout(value, *layout, &at_seconds, &at_nanos)) continue;
    // Four-digit years reach beyond what 64 bits of nanoseconds hold, so the
    // difference is taken in seconds first and saturated.
    const int64_t now_total =
        std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
    const int64_t now_seconds = now_total / kNanosPerSecond - (now_total % kNanosPerSecond < 0);
    const int64_t now_nanos = now_total - now_seconds * kNanosPerSecond;
    const int64_t diff_seconds = at_seconds - now_seconds;
    if (diff_seconds < 0) return nanoseconds(0);
    if (diff_seconds >= std::numeric_limits<int64_t>::max() / kNanosPerSecond) {
      return nanoseconds(std::numeric_limits<int64_t>::max());
    }
    const int64_t wait = diff_seconds * kNanosPerSecond + (at_nanos - now_nanos);
    return nanoseconds(std::max<int64_t>(wait, 0));
  }
  return nanoseconds(0);
}

}  // namespace sedgeway
