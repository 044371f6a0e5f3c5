#include "platform/io/terminal.h"

#include <io.h>
#include <windows.h>

namespace sedgeway {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

bool StdoutIsCharacterDevice() {
  const HANDLE h = HandleOf(1);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  // The console and NUL are both character devices; pipes and files are not.
  return GetFileType(h) == FILE_TYPE_CHAR;
}

bool IsTerminal(int fd) {
  // The CRT's _isatty is true for NUL too; only a console takes a console mode.
  const HANDLE h = HandleOf(fd);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// A process is attached to one console at most: two console handles show
// their text in the same window.
bool StdoutAndStderrShareTerminal() { return IsTerminal(1) && IsTerminal(2); }

int StdoutTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE h = HandleOf(1);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace sedgeway
