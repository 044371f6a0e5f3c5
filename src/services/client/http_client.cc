#include "services/client/http_client.h"

#include <strings.h>

namespace sedgeway {

std::string HTTPResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return "";
}

Error ReadAll(ResponseBody& body, std::string* out) {
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    bool eof = false;
    if (Error err = body.Read(kChunk, out, &eof)) return err;
    if (eof) return Error();
  }
}

}  // namespace sedgeway
