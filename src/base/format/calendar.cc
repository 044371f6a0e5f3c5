#include "base/format/calendar.h"

#include <chrono>

namespace sedgeway {

namespace {

std::chrono::year_month_day Date(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}};
}

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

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

}  // namespace sedgeway
