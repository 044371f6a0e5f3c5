#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_NUMBER_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_NUMBER_H_

// How the decoders read a number's text where the parser's own reading falls
// short. Private to the decoders.

#include <cstddef>
#include <string>
#include <string_view>

namespace sedgeway {
namespace decode_internal {

// The length of the run at the start of s made of the characters a JSON
// number may hold (digits, "-", "+", ".", "e", "E"); 0 when s starts with
// none of them.
size_t NumberTokenLength(std::string_view s);

// True when token is a JSON number: "-" optional, an integer part without
// leading zeros, an optional fraction and an optional exponent.
bool IsJSONNumber(std::string_view token);

// True when the digits before the exponent are many enough that the parser
// takes its slow path, whose result its streaming reader loses.
bool HasLongMantissa(std::string_view token);

// The nearest double to a JSON number token, whatever its length: "-0" and a
// value too small for any double (1e-400) read as a zero of their sign. False
// when the token is not a JSON number or lies beyond the largest double
// (1e400).
bool NearestDouble(std::string_view token, double* out);

// How a number's text is named in an error: as it is when short, else its
// start, "...", and its length.
std::string NumberForError(std::string_view token);

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_NUMBER_H_
