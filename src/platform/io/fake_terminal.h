#ifndef SEDGEWAY_PLATFORM_IO_FAKE_TERMINAL_H_
#define SEDGEWAY_PLATFORM_IO_FAKE_TERMINAL_H_

#include "platform/io/terminal.h"

namespace sedgeway {

// Terminal facts as a test sets them: no terminal unless it says so.
struct FakeTerminal final : TerminalFacts {
  bool stdout_is_character_device = false;
  bool stderr_reaches_terminal = false;
  bool share_terminal = false;
  int columns = 0;

  bool StdoutIsCharacterDevice() const override { return stdout_is_character_device; }
  bool StderrReachesTerminal() const override { return stderr_reaches_terminal; }
  bool StdoutAndStderrShareTerminal() const override { return share_terminal; }
  int StdoutColumns() const override { return columns; }
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_FAKE_TERMINAL_H_
