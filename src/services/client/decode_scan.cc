/*
 * Resolves JSON string escapes in one left-to-right pass, copying each run between backslashes
 * whole; on false, *out is left holding only the part resolved so far.
 */
#include "services/client/decode_scan.h"

#include "base/format/text.h"

namespace sedgeway {
namespace decode_internal {

bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = s.find('\\', i);
    if (j == std::string_view::npos) {
      out->append(s.substr(i));
      break;
    }
    out->append(s.substr(i, j - i));
    if (j + 1 >= s.size()) return false;
    // Steps past a two-byte escape; the 'u' case moves i on past its four digits too.
    i = j + 2;
    switch (s[j + 1]) {
      case '"':
      case '\\':
      case '/':
        out->push_back(s[j + 1]);
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u': {
        const int unit = HexValue(s, j + 2, 4);
        i = j + 6;
        // A low surrogate is refused here because it may only follow a high one, which consumes it
        // below.
        if (unit < 0 || (unit >= 0xDC00 && unit < 0xE000)) return false;
        if (unit >= 0xD800 && unit < 0xDC00) {
          const int low =
              i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? HexValue(s, i + 2, 4) : -1;
          if (low < 0xDC00 || low >= 0xE000) return false;
          // Each half carries ten bits: D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          AppendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
        } else {
          AppendRune(out, static_cast<char32_t>(unit));
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace decode_internal
}  // namespace sedgeway
