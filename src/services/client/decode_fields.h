#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_

// How the decoders match a member name to a record's field. Private to the
// decoders.

#include <array>
#include <cstddef>
#include <string_view>

namespace sedgeway {
namespace decode_internal {

inline char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case-insensitive match of a member name against an ASCII field name, with
// the two non-ASCII characters that fold to ASCII letters: KELVIN SIGN (k) and
// LATIN SMALL LETTER LONG S (s).
inline bool EqualFold(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (const char n : name) {
    if (i >= key.size()) return false;
    const char lower = LowerASCII(n);
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (LowerASCII(key[i]) != lower) return false;
      ++i;
    } else if (lower == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (lower == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
  }
  return i == key.size();
}

// The index of the field a member name matches: exact first, then ignoring
// letter case; -1 for none.
template <size_t N>
int MatchField(std::string_view key, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (size_t i = 0; i < N; ++i) {
    if (EqualFold(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_
