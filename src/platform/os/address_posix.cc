#include "platform/os/address.h"

#include <arpa/inet.h>

namespace sedgeway {

bool ParseIPv4(const std::string& text, std::array<uint8_t, 4>* out) {
  return inet_pton(AF_INET, text.c_str(), out->data()) == 1;
}

bool ParseIPv6(const std::string& text, std::array<uint8_t, 16>* out) {
  return inet_pton(AF_INET6, text.c_str(), out->data()) == 1;
}

}  // namespace sedgeway
