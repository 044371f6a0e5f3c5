#include "base/format/calendar.h"

#include <chrono>

#include "base/format/integer.h"

namespace sedgeway {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

constexpr std::string_view kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::chrono::year_month_day Date(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}};
}

// Two digits from the front of *s, or with `fixed` off also a single one not
// followed by a digit, consumed. False (nothing consumed) when s does not
// start that way.
bool TakeTwoDigitNumber(std::string_view* s, bool fixed, int* out) {
  if (!IsDigitAt(*s, 0)) return false;
  if (!IsDigitAt(*s, 1)) {
    if (fixed) return false;
    *out = (*s)[0] - '0';
    s->remove_prefix(1);
    return true;
  }
  *out = ((*s)[0] - '0') * 10 + ((*s)[1] - '0');
  s->remove_prefix(2);
  return true;
}

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index of the name that *s starts with, ignoring ASCII case, consumed; -1
// (nothing consumed) if none.
template <size_t N>
int TakeName(const std::string_view (&names)[N], std::string_view* s) {
  for (size_t i = 0; i < N; ++i) {
    const std::string_view name = names[i];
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

void CutBlanks(std::string_view* s) {
  while (!s->empty() && s->front() == ' ') s->remove_prefix(1);
}

// A blank in the layout matches any run of blanks in the value.
bool TakeLiteral(std::string_view* value, std::string_view literal) {
  while (!literal.empty()) {
    if (literal.front() == ' ') {
      if (!value->empty() && value->front() != ' ') return false;
      CutBlanks(&literal);
      CutBlanks(value);
      continue;
    }
    if (value->empty() || value->front() != literal.front()) return false;
    literal.remove_prefix(1);
    value->remove_prefix(1);
  }
  return true;
}

// A zone abbreviation: "UTC", "GMT" with an optional signed hour offset, or
// three to five upper-case letters (four or five ending in T). Sets the
// offset east of UTC in seconds; names other than GMT+N count as UTC.
bool TakeZoneName(std::string_view* value, int64_t* offset_seconds) {
  const std::string_view v = *value;
  *offset_seconds = 0;
  if (v.substr(0, 3) == "UTC") {
    value->remove_prefix(3);
    return true;
  }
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
      while (IsDigitAt(v, d) && hours <= 23) hours = hours * 10 + (v[d++] - '0');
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

// "Z", or a sign and hh:mm. Offsets of 24 hours or 60 minutes are accepted,
// as people do write them.
bool TakeZoneOffset(std::string_view* value, int64_t* offset_seconds) {
  if (!value->empty() && value->front() == 'Z') {
    value->remove_prefix(1);
    *offset_seconds = 0;
    return true;
  }
  const std::string_view v = *value;
  if (v.size() < 6 || (v[0] != '+' && v[0] != '-') || v[3] != ':') return false;
  std::string_view hh = v.substr(1, 2), mm = v.substr(4, 2);
  int hours = 0, minutes = 0;
  if (!TakeTwoDigitNumber(&hh, true, &hours) || !TakeTwoDigitNumber(&mm, true, &minutes)) {
    return false;
  }
  if (hours > 24 || minutes > 60) return false;
  *offset_seconds = (v[0] == '-' ? -1 : 1) * (hours * 60 + minutes) * 60;
  value->remove_prefix(6);
  return true;
}

// A fraction of a second after "." or ",", kept to the nanosecond.
void TakeFraction(std::string_view* value, int64_t* nanos) {
  if (value->size() < 2 || ((*value)[0] != '.' && (*value)[0] != ',') || !IsDigitAt(*value, 1)) {
    return;
  }
  size_t n = 1;
  int64_t scale = kNanosPerSecond;
  while (IsDigitAt(*value, n)) {
    if (scale > 1) {
      scale /= 10;
      *nanos += ((*value)[n] - '0') * scale;
    }
    ++n;
  }
  value->remove_prefix(n);
}

// Reads one field of the layout from the front of *value into *t.
bool TakeField(std::string_view* value, const TimeLayoutItem& item, ParsedTime* t, bool* pm) {
  switch (item.field) {
    case TimeField::kLiteral:
      return TakeLiteral(value, item.literal);
    case TimeField::kWeekdayShort:
      return TakeName(kShortDays, value) >= 0;
    case TimeField::kWeekdayLong:
      return TakeName(kLongDays, value) >= 0;
    case TimeField::kMonthShort:
      t->month = TakeName(kShortMonths, value) + 1;
      return t->month > 0;
    case TimeField::kMonth:
      return TakeTwoDigitNumber(value, true, &t->month) && t->month >= 1 && t->month <= 12;
    case TimeField::kDay:
      return TakeTwoDigitNumber(value, true, &t->day);
    case TimeField::kDayPadded:
      if (!value->empty() && value->front() == ' ') value->remove_prefix(1);
      return TakeTwoDigitNumber(value, false, &t->day);
    case TimeField::kYear:
      if (!IsDigitAt(*value, 0) || !IsDigitAt(*value, 1) || !IsDigitAt(*value, 2) ||
          !IsDigitAt(*value, 3)) {
        return false;
      }
      t->year = ((*value)[0] - '0') * 1000 + ((*value)[1] - '0') * 100 + ((*value)[2] - '0') * 10 +
                ((*value)[3] - '0');
      value->remove_prefix(4);
      return true;
    case TimeField::kYear2:
      if (!TakeTwoDigitNumber(value, true, &t->year)) return false;
      t->year += t->year >= 69 ? 1900 : 2000;
      return true;
    case TimeField::kHour:
      return TakeTwoDigitNumber(value, false, &t->hour) && t->hour <= 23;
    case TimeField::kHour12:
      return TakeTwoDigitNumber(value, false, &t->hour) && t->hour >= 1 && t->hour <= 12;
    case TimeField::kMinute:
      return TakeTwoDigitNumber(value, true, &t->minute) && t->minute <= 59;
    case TimeField::kSecond:
      if (!TakeTwoDigitNumber(value, true, &t->second) || t->second > 59) return false;
      // A fraction of a second is accepted even where the layout has none.
      TakeFraction(value, &t->nanos);
      return true;
    case TimeField::kAmPm:
      if (value->substr(0, 2) != "AM" && value->substr(0, 2) != "PM") return false;
      *pm = value->front() == 'P';
      value->remove_prefix(2);
      return true;
    case TimeField::kZoneName:
      return TakeZoneName(value, &t->zone_offset);
    case TimeField::kZoneOffset:
      return TakeZoneOffset(value, &t->zone_offset);
  }
  return false;
}

}  // namespace

bool IsCalendarDate(int year, int month, int day) {
  // Out-of-range values are refused before they reach the calendar types,
  // whose month and day hold only small unsigned numbers.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  return Date(year, month, day).ok();
}

int64_t DaysSinceUnixEpoch(int year, int month, int day) {
  return std::chrono::sys_days(Date(year, month, day)).time_since_epoch().count();
}

int64_t ParsedTime::UnixSeconds() const {
  return DaysSinceUnixEpoch(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 +
         second - zone_offset;
}

bool ParseTimeLayout(std::string_view value, TimeLayout layout, ParsedTime* out) {
  ParsedTime t;
  bool pm = false, twelve_hour = false;
  for (const TimeLayoutItem& item : layout) {
    if (!TakeField(&value, item, &t, &pm)) return false;
    twelve_hour = twelve_hour || item.field == TimeField::kHour12;
  }
  if (!value.empty() || !IsCalendarDate(t.year, t.month, t.day)) return false;
  // 12 AM is midnight, 12 PM noon.
  if (twelve_hour) t.hour = t.hour % 12 + (pm ? 12 : 0);
  *out = t;
  return true;
}

}  // namespace sedgeway
