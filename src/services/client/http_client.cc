/*
 * Finds a response header by a linear scan that stops at the first match.
 */
#include "services/client/http_client.h"

#include <strings.h>

namespace sedgeway {

std::string HTTPResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The sizes must agree first: strncasecmp over name.size() alone would let "Content" match
    // "Content-Type".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "";
}

}  // namespace sedgeway
