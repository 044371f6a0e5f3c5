#ifndef SEDGEWAY_PLATFORM_OS_ADDRESS_H_
#define SEDGEWAY_PLATFORM_OS_ADDRESS_H_

#include <array>
#include <cstdint>
#include <string>

namespace sedgeway {

// The system's own reading of IP address text (inet_pton; on Windows the
// Winsock one), so that an address means what it means to the rest of the
// system. Only the strict forms are addresses: four decimal numbers with
// dots for IPv4 ("127.0.0.1", not "127.1" or "0x7f.0.0.1"), the colon forms
// of RFC 4291 for IPv6. False, with *out unspecified, for anything else.
bool ParseIPv4(const std::string& text, std::array<uint8_t, 4>* out);
bool ParseIPv6(const std::string& text, std::array<uint8_t, 16>* out);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_ADDRESS_H_
