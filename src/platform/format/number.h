#ifndef SEDGEWAY_PLATFORM_FORMAT_NUMBER_H_
#define SEDGEWAY_PLATFORM_FORMAT_NUMBER_H_

#include <cstdint>
#include <string>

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

// Positional notation, never an exponent ("0.00000015", "1234567").
void AppendFloatPositional(std::string* out, double v);

void AppendInt(std::string* out, int64_t v);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_FORMAT_NUMBER_H_
