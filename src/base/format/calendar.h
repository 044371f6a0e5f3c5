#ifndef SEDGEWAY_BASE_FORMAT_CALENDAR_H_
#define SEDGEWAY_BASE_FORMAT_CALENDAR_H_

#include <cstdint>
#include <string_view>

namespace sedgeway {

// Pieces shared by the readers of dates and times written by hand or by a
// server (Go's time.Parse rules), on the proleptic Gregorian calendar.

// Whether month is 1..12 and day lies within that month of that year.
bool IsCalendarDate(int year, int month, int day);

// Days from 1970-01-01 to a date for which IsCalendarDate holds (negative
// before it).
int64_t DaysSinceUnixEpoch(int year, int month, int day);

// Reads two digits from the front of *s, or with `fixed` off also a single
// one not followed by a digit, and consumes them. False (nothing consumed)
// when s does not start that way.
bool TakeTwoDigitNumber(std::string_view* s, bool fixed, int* out);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_CALENDAR_H_
