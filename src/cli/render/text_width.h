#ifndef SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_
#define SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_

#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// Text laid out in the columns of a terminal, for charts and tables. Widths
// are those of a terminal that draws whole grapheme clusters: utf8proc's for
// each character (2 for wide East Asian characters and most emoji, 0 for
// combining marks), with a cluster as wide as its first character plus what
// the others add. A skin tone, the vowel and final jamo of a Hangul
// syllable, and what follows a zero-width joiner add nothing; a variation
// selector makes a symbol 2 wide (emoji style) or 1 (text style).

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

// Text that a line may be broken in: parts joined by blanks, broken only
// between parts and only when it does not fit a line of its own.
using Phrase = std::vector<std::string>;

// The words of `text` (split at blanks) as the parts of a phrase.
Phrase Words(std::string_view text);

// Phrases as lines of at most `width` columns (each ending in a line feed):
// the first line indented by `indent` blanks, the rest by two more; as many
// whole phrases on a line as fit, one blank apart. A part longer than a line
// has the line to itself (and overflows it).
std::string Wrap(const std::vector<Phrase>& phrases, int indent, int width);

// Appends `count` copies of `piece` (nothing for a count of 0 or less).
void AppendRepeated(std::string* out, std::string_view piece, int count);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_TEXT_WIDTH_H_
