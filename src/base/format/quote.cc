// Go-style quoting (%q) of texts and single characters.

#include <algorithm>
#include <iterator>

#include "base/format/print_ranges.h"
#include "base/format/text.h"

namespace sedgeway {

namespace {

// The surrogates U+D800 to U+DFFF are left out because they are not characters and have no valid
// UTF-8 form.
bool ValidRune(char32_t r) { return r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

// One character inside quotes `quote`: the quote and the backslash get a
// backslash, printable characters stay, everything else is escaped.
void AppendEscapedRune(std::string* out, char32_t r, char quote) {
  // Must come before the printable test: the quote and the backslash are printable and would
  // otherwise pass through bare. Only the quote in use is escaped, so ' stays as it is inside
  // "...".
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (IsPrintRune(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out->append("\\a");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\v':
      out->append("\\v");
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out->append("\\x");
    AppendHex(out, r, 2);
    return;
  }
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x10000) {
    out->append("\\u");
    AppendHex(out, r, 4);
  } else {
    out->append("\\U");
    AppendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrintRune(char32_t r) {
  if (r < 0x100) {
    // Latin-1: ASCII graphic characters and space, and U+00A1..U+00FF except
    // the soft hyphen.
    if (r >= 0x20 && r <= 0x7E) return true;
    return r >= 0xA1 && r != 0xAD;
  }
  const auto* end = std::end(kPrintRanges);
  // Finds the first range that starts after r, so the one before it is the only one that can hold
  // r. This needs kPrintRanges sorted by `lo` and free of overlaps.
  const auto* it = std::upper_bound(std::begin(kPrintRanges), end, r,
                                    [](char32_t v, const PrintRange& pr) { return v < pr.lo; });
  if (it == std::begin(kPrintRanges)) return false;
  --it;
  return r <= it->hi;
}

void AppendGoQuotedBody(std::string* out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      AppendEscapedRune(out, b, '"');
      i++;
      continue;
    }
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    // The size matters as well: a real U+FFFD also decodes to kRuneError, but takes three bytes
    // and is kept as a character. An invalid byte is written with its own value, and decoding
    // resumes at the next byte.
    if (size == 1 && r == kRuneError) {
      out->append("\\x");
      AppendHex(out, b, 2);
    } else {
      AppendEscapedRune(out, r, '"');
    }
    i += size;
  }
}

std::string GoQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  AppendGoQuotedBody(&out, s);
  out.push_back('"');
  return out;
}

std::string GoQuoteRune(char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  std::string out = "'";
  AppendEscapedRune(&out, r, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace sedgeway
