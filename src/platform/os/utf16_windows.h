#ifndef SEDGEWAY_PLATFORM_OS_UTF16_WINDOWS_H_
#define SEDGEWAY_PLATFORM_OS_UTF16_WINDOWS_H_

// Windows only: the program keeps text and paths in UTF-8, the system's wide
// ("W") calls take UTF-16. Conversions at the system call, and the system's
// text for its error codes.

#include <cstdint>
#include <string>
#include <string_view>

namespace sedgeway {

// `text` as UTF-16. False, with *out untouched, when `text` is not valid
// UTF-8 or holds a zero byte (no system name or value can).
bool WidenUTF8(std::string_view text, std::wstring* out);

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string NarrowUTF16(std::wstring_view text);

// The system's message for a GetLastError code, without its closing period
// and line end ("Access is denied"), like strerror's texts; "error N" when
// the system has none.
std::string SystemErrorText(uint32_t code);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_UTF16_WINDOWS_H_
