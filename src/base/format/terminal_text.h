#ifndef SEDGEWAY_BASE_FORMAT_TERMINAL_TEXT_H_
#define SEDGEWAY_BASE_FORMAT_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace sedgeway {

// Text on its way to a terminal, with every character that a terminal would
// act on instead of showing shown as a visible escape:
//
//   C0 controls other than newline and tab        \x1b  (two hex digits)
//   DEL, C1 controls U+0080..U+009F,               \u009b (four hex digits)
//   bidirectional overrides and isolates
//   (U+202A..U+202E, U+2066..U+2069)
//   bytes that are not UTF-8                       \xff
//
// so that text from a service can neither drive the terminal (OSC 52, CSI,
// carriage returns that overwrite a line) nor reverse what follows. Newline
// and tab stay, so multi-line text keeps its layout. JSON that passes through
// stays valid: its encoder has already escaped every C0 control and invalid
// byte, and the \u escapes are JSON's own.
//
// Text may arrive in pieces cut anywhere: a UTF-8 sequence cut at the end of
// a piece is held back until the next piece or Finish().
class TerminalEscaper {
 public:
  // Appends the escaped form of `piece` to *out.
  void Append(std::string* out, std::string_view piece);
  // Appends what is held back (an unfinished sequence, escaped byte by byte).
  void Finish(std::string* out);

 private:
  std::string held_;
};

// The escaped form of a whole text.
std::string TerminalSafe(std::string_view text);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_TERMINAL_TEXT_H_
