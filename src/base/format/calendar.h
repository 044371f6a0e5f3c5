#ifndef SEDGEWAY_BASE_FORMAT_CALENDAR_H_
#define SEDGEWAY_BASE_FORMAT_CALENDAR_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace sedgeway {

// The reader of dates and times written by hand or by a server, with the
// rules of Go's time.Parse for the layouts its callers name, on the proleptic
// Gregorian calendar.

// Whether month is 1..12 and day lies within that month of that year.
bool IsCalendarDate(int year, int month, int day);

// Days from 1970-01-01 to a date for which IsCalendarDate holds (negative
// before it).
int64_t DaysSinceUnixEpoch(int year, int month, int day);

// One part of a layout; the comments give Go's spelling of it.
enum class TimeField {
  kLiteral,       // the item's text; a blank in it takes any run of blanks
  kWeekdayShort,  // Mon (any letter case, checked for form only)
  kWeekdayLong,   // Monday
  kMonthShort,    // Jan
  kMonth,         // 01: two digits, 1..12
  kDay,           // 02: two digits
  kDayPadded,     // _2: one or two digits, after an optional blank
  kYear,          // 2006: four digits
  kYear2,         // 06: two digits, 69..99 in the 1900s, else the 2000s
  kHour,          // 15: one or two digits, 0..23
  kHour12,        // 3: one or two digits, 1..12
  kMinute,        // 04: two digits, 0..59
  kSecond,        // 05: two digits, 0..59, then an optional ".123" or ",123"
  kAmPm,          // PM: "AM" or "PM", capitals only
  kZoneName,      // MST: "UTC", "GMT" with an optional hour offset, or an
                  // abbreviation (read as UTC)
  kZoneOffset,    // Z07:00: "Z", or a sign, hh:mm with hh up to 24 and mm up to 60
};

struct TimeLayoutItem {
  TimeField field;
  std::string_view literal = {};
};

using TimeLayout = std::span<const TimeLayoutItem>;

// What a layout read. A layout without a date gives year 0, January 1.
struct ParsedTime {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;        // the fraction of the second, to the nanosecond
  int64_t zone_offset = 0;  // seconds east of UTC
  // Seconds since 1970-01-01 UTC (negative before it), the fraction aside.
  int64_t UnixSeconds() const;
};

// Reads the whole of value in the layout. False when a part does not match,
// a field is out of its range, text is left over or the date is not on the
// calendar; *out is then unspecified.
bool ParseTimeLayout(std::string_view value, TimeLayout layout, ParsedTime* out);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_CALENDAR_H_
