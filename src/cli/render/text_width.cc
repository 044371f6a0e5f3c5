#include "cli/render/text_width.h"

#include <utf8proc.h>

#include <cstdint>

#include "base/format/terminal_text.h"
#include "base/format/text.h"

namespace sedgeway {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextStyle = 0xFE0E;   // variation selector 15
constexpr char32_t kEmojiStyle = 0xFE0F;  // variation selector 16

int CharWidth(char32_t r) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)); }

int BoundClass(char32_t r) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(r))->boundclass;
}

// Characters that a variation selector shows as text (1 column) or as an
// emoji (2): the pictographic ones and the bases of keycaps.
bool HasTwoStyles(char32_t r) {
  return BoundClass(r) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC || r == '#' || r == '*' ||
         (r >= '0' && r <= '9');
}

// A grapheme cluster's width as a terminal that draws whole clusters shows
// it: its first character's, plus what the characters joined to it add. A
// skin tone joins the emoji before it, a vowel or final jamo the Hangul
// syllable being built, and whatever follows a joiner is drawn into the
// character before; a variation selector picks one of two widths.
class ClusterWidth {
 public:
  void Start(char32_t r) {
    first_ = r;
    previous_ = r;
    width_ = CharWidth(r);
  }

  void Join(char32_t r) {
    const int bound = BoundClass(r);
    if (previous_ == kZeroWidthJoiner || bound == UTF8PROC_BOUNDCLASS_V ||
        bound == UTF8PROC_BOUNDCLASS_T || (r >= 0x1F3FB && r <= 0x1F3FF)) {
      // Drawn into what is already there.
    } else if (r == kEmojiStyle || r == kTextStyle) {
      if (HasTwoStyles(first_)) width_ = r == kEmojiStyle ? 2 : 1;
    } else {
      width_ += CharWidth(r);
    }
    previous_ = r;
  }

  int width() const { return width_; }

 private:
  char32_t first_ = 0;
  char32_t previous_ = 0;
  int width_ = 0;
};

// Calls piece(text, width) for each grapheme cluster of `text` that
// `escape` leaves alone, and escaped(text) for each character it escapes
// instead (such a character never joins another).
template <typename Escape, typename Piece, typename Escaped>
void ForEachCluster(std::string_view text, Escape escape, Piece piece, Escaped escaped) {
  size_t begin = 0;
  bool open = false;
  ClusterWidth width;
  char32_t previous = 0;
  utf8proc_int32_t state = 0;
  const auto close = [&](size_t end) {
    if (open) piece(text.substr(begin, end - begin), width.width());
    open = false;
  };
  for (size_t i = 0; i < text.size();) {
    int size = 1;
    const char32_t r = DecodeRune(text.substr(i), &size);
    const std::string_view one = text.substr(i, static_cast<size_t>(size));
    std::string shown = escape(r, one);
    if (shown != one) {
      close(i);
      escaped(std::move(shown));
    } else if (open &&
               !utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                 static_cast<utf8proc_int32_t>(r), &state)) {
      width.Join(r);
    } else {
      close(i);
      begin = i;
      open = true;
      state = 0;
      width.Start(r);
    }
    previous = r;
    i += static_cast<size_t>(size);
  }
  close(text.size());
}

}  // namespace

std::vector<Glyph> CellGlyphs(std::string_view text) {
  std::vector<Glyph> glyphs;
  ForEachCluster(
      text,
      [](char32_t r, std::string_view one) {
        if (r == '\n') return std::string("\\n");
        if (r == '\t') return std::string("\\t");
        return TerminalSafe(one);
      },
      [&](std::string_view cluster, int width) {
        glyphs.push_back({std::string(cluster), width});
      },
      [&](std::string escaped) {
        const int width = static_cast<int>(escaped.size());
        glyphs.push_back({std::move(escaped), width});
      });
  return glyphs;
}

int WidthOf(const std::vector<Glyph>& glyphs) {
  int width = 0;
  for (const Glyph& g : glyphs) width += g.width;
  return width;
}

int DisplayWidth(std::string_view text) {
  int total = 0;
  ForEachCluster(
      text, [](char32_t, std::string_view one) { return std::string(one); },
      [&](std::string_view, int width) { total += width; }, [](std::string) {});
  return total;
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

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : Split(text, ' ')) words.emplace_back(word);
  return words;
}

std::string Wrap(const std::vector<Phrase>& phrases, int indent, int width) {
  std::string out(static_cast<size_t>(indent), ' ');
  int used = indent;
  bool bare = true;  // nothing on the line yet
  const auto put = [&](std::string_view text, int w) {
    if (!bare && used + 1 + w > width) {
      out.append("\n").append(static_cast<size_t>(indent + 2), ' ');
      used = indent + 2;
      bare = true;
    }
    if (!bare) {
      out.push_back(' ');
      ++used;
    }
    out.append(text);
    used += w;
    bare = false;
  };
  for (const Phrase& phrase : phrases) {
    std::string whole;
    for (const std::string& part : phrase) {
      if (!whole.empty()) whole.push_back(' ');
      whole += part;
    }
    const int w = DisplayWidth(whole);
    if (w <= width - used - (bare ? 0 : 1) || w <= width - indent - 2) {
      put(whole, w);
    } else {
      for (const std::string& part : phrase) put(part, DisplayWidth(part));
    }
  }
  return out + "\n";
}

void AppendRepeated(std::string* out, std::string_view piece, int count) {
  for (int i = 0; i < count; ++i) out->append(piece);
}

}  // namespace sedgeway
