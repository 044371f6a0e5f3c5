#ifndef SEDGEWAY_CLI_RENDER_DISPLAY_H_
#define SEDGEWAY_CLI_RENDER_DISPLAY_H_

#include <string_view>

#include "platform/io/terminal.h"
#include "platform/os/env.h"

namespace sedgeway {

// What the charts and tables are drawn for.
struct Display {
  // Columns to fill: COLUMNS when it holds a number, else the terminal's
  // width, else 80; never under kMinWidth nor over kMaxWidth.
  int width = 80;
  // Block and box characters when the locale is UTF-8; ASCII otherwise.
  bool unicode = true;
  // Colour only for a terminal, without NO_COLOR (or with it empty), whose
  // TERM is not dumb.
  bool color = false;

  static constexpr int kMinWidth = 40;
  static constexpr int kMaxWidth = 4096;

  // The drawing characters for this display.
  std::string_view Pick(std::string_view unicode_text, std::string_view ascii_text) const {
    return unicode ? unicode_text : ascii_text;
  }
};

// The display of a run's standard output. The locale is read from its name
// (LC_ALL, then LC_CTYPE, then LANG; the first that is set and not empty;
// see kUnnamedLocaleIsUTF8 when there is none), never switched to: that
// would change how numbers are read and written.
Display DisplayFor(const Environment& env, const TerminalFacts& terminal);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_DISPLAY_H_
