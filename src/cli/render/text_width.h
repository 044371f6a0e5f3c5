#ifndef SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_
#define SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_

#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// Text laid out in the columns of a terminal, for charts and tables. Widths
// are those of utf8proc: 2 for wide (East Asian, most emoji) characters, 0
// for combining marks.

// One piece of a cell as shown, never split when a cell is cut: a character
// with the marks that combine with it (a grapheme cluster), or the visible
// escape of one that a terminal would act on.
struct Glyph {
  std::string text;
  int width = 0;
};

// Text from the service as one line of a cell: escaped as TerminalSafe
// escapes it, and line feeds and tabs shown as \n and \t besides.
std::vector<Glyph> CellGlyphs(std::string_view text);

// The columns that glyphs, or the program's own text (valid UTF-8), take.
int WidthOf(const std::vector<Glyph>& glyphs);
int DisplayWidth(std::string_view text);

// Appends the glyphs when they fit in `width` columns; otherwise as many as
// fit before `ellipsis`, and the ellipsis. Returns the columns appended.
int AppendCut(std::string* out, const std::vector<Glyph>& glyphs, int width,
              std::string_view ellipsis);

// Appends `count` copies of `piece` (nothing for a count of 0 or less).
void AppendRepeated(std::string* out, std::string_view piece, int count);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_
