#ifndef SEDGEWAY_BASE_FORMAT_GO_TEXT_H_
#define SEDGEWAY_BASE_FORMAT_GO_TEXT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sedgeway {

// Texts of durations, integers and switches in the forms users of Go tools
// know: "1m30s", "0x1F", "true", with the same error messages.
//
// The parsers return true on success. On failure they return false, write the
// message to *error and leave *out unchanged. (This library sits below the
// error type, so failures are plain texts here.)

// Parses a duration text: an optional sign, then one or more decimal numbers
// (with optional fraction) each followed by a unit "ns", "us" ("µs", "μs"),
// "ms", "s", "m" or "h"; "0" alone is zero. Messages: "time: invalid duration
// \"x\"", "time: missing unit in duration \"x\"", "time: unknown unit \"u\" in
// duration \"x\"".
bool ParseGoDuration(std::string_view s, std::chrono::nanoseconds* out, std::string* error);

// The duration text: "0s", "1.5s", "1m30s", "2h0m0s", "200ms", "1µs" (micro
// sign U+00B5), "-3ns".
std::string FormatGoDuration(std::chrono::nanoseconds d);

// Parses a signed 64-bit integer in base 10, or with a base prefix "0x",
// "0o", "0b" or a leading "0" (octal); underscores may separate digits when a
// prefix is allowed. Messages: "strconv.ParseInt: parsing \"abc\": invalid
// syntax", "strconv.ParseInt: parsing \"...\": value out of range".
bool ParseGoInt(std::string_view s, int64_t* out, std::string* error);

// ParseGoInt's rules for an unsigned 64-bit integer, without a sign. Messages
// name "strconv.ParseUint".
bool ParseGoUint(std::string_view s, uint64_t* out, std::string* error);

// Parses "1", "t", "T", "TRUE", "true", "True" and their false forms "0", "f",
// "F", "FALSE", "false", "False". Any other text fails with
// "strconv.ParseBool: parsing \"x\": invalid syntax".
bool ParseGoBool(std::string_view s, bool* out, std::string* error);

// A text in back quotes when it can be written that way (no back quote, no
// control character other than tab, valid UTF-8, no byte-order mark), else
// double-quoted with escapes. The %#q form of Go's fmt.
std::string GoBackquote(std::string_view s);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_GO_TEXT_H_
