#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_REPAIR_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_REPAIR_H_

// What the whole-record decoder (decode.cc) does with the text around the
// parser: the repair of answers the parser refuses but the answer format
// accepts, the numbers the parser reads otherwise than as their nearest
// double, and the words for the parser's errors. Private to the decoders.

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"

namespace sedgeway {
namespace decode_internal {

// Rewrites into forms the parser takes exactly the three things it refuses
// that are valid answers: bytes that are not UTF-8 inside strings and \u
// escapes of unpaired UTF-16 surrogates (both read as U+FFFD), and integers
// beyond the 64-bit range (they read as doubles). Everything else stays byte
// for byte, so that real syntax errors still fail. Returns true and fills
// *out when the repair changed anything.
bool Repair(std::string_view s, std::string* out);

// A quick look for an integer written "-0" outside a string, which the parser
// reads as an integer 0 without its sign; false means there is none.
bool MayHoldNegativeZero(std::string_view s);

// The ordinals, among the numbers of the text in order, of the integers
// written "-0".
std::vector<size_t> NegativeZeros(std::string_view s);

// An integer of the text outside the signed 64-bit range, which the repair
// made a double: where it stands among the numbers, and as it is written.
struct WideInteger {
  size_t ordinal;
  std::string_view token;
};

// The integers of the text beyond the signed 64-bit range, in order.
std::vector<WideInteger> WideIntegers(std::string_view s);

// The error for a number of the text beyond the range of a double, naming it
// and where it stands, or none.
Error OutOfRangeNumber(std::string_view s);

// What went wrong, for an error the parser reports on a service's answer.
std::string ParseErrorText(simdjson::error_code code);

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_REPAIR_H_
