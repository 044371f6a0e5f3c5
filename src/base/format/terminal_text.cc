#include "base/format/terminal_text.h"

#include "base/format/text.h"

namespace sedgeway {

namespace {

// Characters above the C0 range that a terminal acts on or that reorder the
// text around them.
bool ActsOnTerminal(char32_t r) {
  return r == 0x7F || (r >= 0x80 && r <= 0x9F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

void AppendByteEscape(std::string* out, unsigned char b) {
  out->append("\\x");
  AppendHex(out, b, 2);
}

void AppendRuneEscape(std::string* out, char32_t r) {
  out->append("\\u");
  AppendHex(out, r, 4);
}

// The bytes of a UTF-8 sequence cut off at the end of s (from its lead byte
// on, fewer than the lead byte announces); 0 when s ends on a whole one.
size_t CutSequenceLength(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = 0;
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    if (b >= 0xE0 && b <= 0xEF) length = 3;
    if (b >= 0xF0 && b <= 0xF4) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

void AppendEscaped(std::string* out, std::string_view s) {
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  auto copy_up_to_here = [&] { out->append(s.data() + start, i - start); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c == '\n' || c == '\t') {
        ++i;
        continue;
      }
      copy_up_to_here();
      if (c == 0x7F) {
        AppendRuneEscape(out, c);
      } else {
        AppendByteEscape(out, c);
      }
      start = ++i;
      continue;
    }
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    if (r == kRuneError && size == 1) {
      copy_up_to_here();
      AppendByteEscape(out, c);
      start = ++i;
      continue;
    }
    if (ActsOnTerminal(r)) {
      copy_up_to_here();
      AppendRuneEscape(out, r);
      i += static_cast<size_t>(size);
      start = i;
      continue;
    }
    i += static_cast<size_t>(size);
  }
  copy_up_to_here();
}

}  // namespace

void TerminalEscaper::Append(std::string* out, std::string_view piece) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_);
    joined.append(piece);
    piece = joined;
  }
  const size_t cut = CutSequenceLength(piece);
  AppendEscaped(out, piece.substr(0, piece.size() - cut));
  held_.assign(piece.substr(piece.size() - cut));
}

void TerminalEscaper::Finish(std::string* out) {
  AppendEscaped(out, held_);
  held_.clear();
}

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(&out, text);
  return out;
}

}  // namespace sedgeway
