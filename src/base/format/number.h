#ifndef SEDGEWAY_BASE_FORMAT_NUMBER_H_
#define SEDGEWAY_BASE_FORMAT_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sedgeway {

// Shortest round-trip digits in the three layouts the program prints.
// Non-finite values print as "NaN", "+Inf", "-Inf".

// JSON: plain decimal for |v| in [1e-6, 1e21) or 0, else "1e-7" / "1e+21".
void AppendFloatJSON(std::string* out, double v);

// Plain value text (%v): plain when the decimal exponent is in [-4, 5],
// otherwise one digit, optional fraction, "e", sign, at least two exponent
// digits ("1e+06", "1.234567e+06", "1e-05").
void AppendFloatPlain(std::string* out, double v);
std::string FormatFloatPlain(double v);

// The plain layout of v rounded half up to at most `digits` (1 or more)
// significant digits, trailing zeros dropped, always with an exponent when
// rounding drops digits before the point: "1.23e+29", "123457" (123456.7 at
// six digits), "1.23e+05" (at three).
void AppendFloatRounded(std::string* out, double v, int digits);

// v in at most `width` characters where it can be: its plain form when that
// fits, else rounded to the most significant digits that fit, else to one
// digit. The exponent is always kept, so numbers of different sizes never
// look alike ("1.23e+29", "1.23e+22").
void AppendFloatWithin(std::string* out, double v, size_t width);

// Positional notation, never an exponent ("0.00000015", "1234567").
void AppendFloatPositional(std::string* out, double v);

void AppendInt(std::string* out, int64_t v);

// True when `text` is a JSON number that AppendFloatPlain and AppendFloatJSON
// both print, for the double it denotes, as exactly these characters: an
// optional "-", an integer part of one to six digits without leading zeros,
// and optionally a fraction that does not end in "0"; at most 15 significant
// digits (so the digits are the shortest that read back to the same double)
// and not below 1e-4 unless zero. Printing can then copy the text instead of
// parsing and formatting it, which is most of the cost of a numeric cell.
bool IsShortestPlainNumber(std::string_view text);

// Whether text is a JSON integer of 7 to 15 digits (an optional "-", no
// leading zero): one that AppendPlainInteger takes.
bool IsPlainExponentInteger(std::string_view text);

// For a JSON integer of 7 to 15 digits (IsPlainExponentInteger): appends
// what AppendFloatPlain prints for it ("1551705" gives "1.551705e+06"),
// derived from the digits without a round trip through a double, and returns
// true. Any other text: false, nothing appended.
bool AppendPlainInteger(std::string* out, std::string_view text);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_NUMBER_H_
