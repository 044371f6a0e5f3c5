#include "cli/render/text_width.h"

#include <utf8proc.h>

#include <cstdint>

#include "base/format/terminal_text.h"
#include "base/format/text.h"

namespace sedgeway {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

int CharWidth(char32_t r) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)); }

}  // namespace

std::vector<Glyph> CellGlyphs(std::string_view text) {
  std::vector<Glyph> glyphs;
  // Whether the last glyph is a character that a following one may join,
  // the code point it ends with, and utf8proc's state between the two.
  bool joinable = false;
  char32_t previous = 0;
  utf8proc_int32_t state = 0;
  for (size_t i = 0; i < text.size();) {
    int size = 1;
    const char32_t r = DecodeRune(text.substr(i), &size);
    const std::string_view piece = text.substr(i, static_cast<size_t>(size));
    i += static_cast<size_t>(size);
    std::string escaped;
    if (r == '\n') {
      escaped = "\\n";
    } else if (r == '\t') {
      escaped = "\\t";
    } else {
      escaped = TerminalSafe(piece);
    }
    if (escaped != piece) {
      glyphs.push_back({escaped, static_cast<int>(escaped.size())});
      joinable = false;
      continue;
    }
    const bool joins =
        joinable && !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                      static_cast<utf8proc_int32_t>(r), &state);
    if (!joins) {
      glyphs.push_back({});
      state = 0;
    }
    Glyph& glyph = glyphs.back();
    glyph.text.append(piece);
    // What follows a joiner is drawn into the character before it.
    if (!joins || previous != kZeroWidthJoiner) glyph.width += CharWidth(r);
    joinable = true;
    previous = r;
  }
  return glyphs;
}

int WidthOf(const std::vector<Glyph>& glyphs) {
  int width = 0;
  for (const Glyph& g : glyphs) width += g.width;
  return width;
}

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    int size = 1;
    width += CharWidth(DecodeRune(text.substr(i), &size));
    i += static_cast<size_t>(size);
  }
  return width;
}

int AppendCut(std::string* out, const std::vector<Glyph>& glyphs, int width,
              std::string_view ellipsis) {
  if (WidthOf(glyphs) <= width) {
    for (const Glyph& g : glyphs) out->append(g.text);
    return WidthOf(glyphs);
  }
  const int room = width - DisplayWidth(ellipsis);
  int used = 0;
  for (const Glyph& g : glyphs) {
    if (used + g.width > room) break;
    out->append(g.text);
    used += g.width;
  }
  if (room < 0) return used;
  out->append(ellipsis);
  return used + DisplayWidth(ellipsis);
}

void AppendRepeated(std::string* out, std::string_view piece, int count) {
  for (int i = 0; i < count; ++i) out->append(piece);
}

}  // namespace sedgeway
