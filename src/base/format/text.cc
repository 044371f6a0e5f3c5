/*
 * Decodes and encodes UTF-8 and provides small helpers for trimming, splitting, joining, ASCII
 * case and hex digits. TrimSpace and Fields step through text with DecodeRune, which reports a
 * size of at least 1 even for invalid input, so their loops always advance. The views returned by
 * TrimSpace, Split and Fields point into the caller's text, which must outlive them.
 */
#include "base/format/text.h"

#include <algorithm>

namespace sedgeway {

// Needs a non-empty s, as the first byte is read at once. Invalid input gives kRuneError with size
// 1.
char32_t DecodeRune(std::string_view s, int* size) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *size = 1;
    return b0;
  }
  // Lengths and the allowed range of the second byte follow the UTF-8 rules:
  // no overlong forms, no surrogates, nothing above U+10FFFF.
  int n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t r = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    r = b0 & 0x0F;
    // E0 followed by a byte below A0 would encode a value under 0x800, which fits in two bytes. ED
    // followed by A0 or more would be a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    r = b0 & 0x07;
    // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is U+10FFFF,
    // the last one allowed.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *size = 1;
    return kRuneError;
  }
  // Checked before the loop, which indexes up to s[n - 1].
  if (s.size() < static_cast<size_t>(n)) {
    *size = 1;
    return kRuneError;
  }
  for (int i = 1; i < n; i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    // Only the lead byte is given up, not the whole sequence, so in E2 41 the letter A is still
    // decoded on the next call.
    if (b < min || b > max) {
      *size = 1;
      return kRuneError;
    }
    // Each further byte adds six bits: C3 A9 starts with 3, then 3 * 64 + 0x29 gives U+00E9.
    r = (r << 6) | (b & 0x3F);
  }
  *size = n;
  return r;
}

void AppendRune(std::string* out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Length in bytes of the Unicode white space that ends s, or 0.
size_t TrailingSpaceLength(std::string_view s) {
  // Walk back to the start of the last character (at most 4 bytes).
  size_t start = s.size() - 1;
  // Needs a non-empty s, since size() - 1 would wrap around.
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    start--;
  int size = 0;
  const char32_t r = DecodeRune(s.substr(start), &size);
  // The character found must reach the end of s. For the bytes 20 80 the walk back lands on the
  // space, whose size 1 leaves the stray 80 uncovered, so nothing is trimmed.
  if (start + size != s.size()) return 0;
  return IsUnicodeSpace(r) ? static_cast<size_t>(size) : 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    int size = 0;
    const char32_t r = DecodeRune(s, &size);
    if (!IsUnicodeSpace(r)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    const size_t n = TrailingSpaceLength(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

// Empty parts are kept: "a,,b" split at a comma gives "a", "" and "b", and an empty text gives one
// empty part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> parts;
  // `start` is the offset of the field being read, or npos between fields, so a run of spaces
  // produces no empty fields.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    if (IsUnicodeSpace(r)) {
      if (start != std::string_view::npos) parts.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += size;
  }
  // A field that runs to the end of s has no space after it to close it.
  if (start != std::string_view::npos) parts.push_back(s.substr(start));
  return parts;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal does not check where b ends.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// Writes exactly `digits` digits, highest first, padded with zeros; higher bits of v are dropped.
// For 0x1B and two digits the shifts are 4 and 0, giving "1b".
void AppendHex(std::string* out, uint32_t v, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out->push_back(kDigits[(v >> shift) & 0xF]);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int HexValue(std::string_view s, size_t i, size_t n) {
  // Comparing n with what is left after i avoids the sum i + n, which could wrap around.
  if (i > s.size() || n > s.size() - i) return -1;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    const int d = HexDigitValue(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace sedgeway
