#ifndef SEDGEWAY_PLATFORM_IO_TERMINAL_H_
#define SEDGEWAY_PLATFORM_IO_TERMINAL_H_

namespace sedgeway {

// True when the process's current standard output is a character device (a
// terminal, or the null device); false for pipes, files and on failure.
// POSIX: fstat reports a character device. Windows: GetFileType says
// FILE_TYPE_CHAR (the console, NUL, a serial port).
bool StdoutIsCharacterDevice();

// Whether descriptor `fd` (0, 1 or 2) shows its bytes to a person now: POSIX
// isatty; Windows a console, i.e. a handle that GetConsoleMode accepts. The
// null device is not one on either.
bool IsTerminal(int fd);

// Whether standard output and standard error are one terminal, so that what
// is drawn on the one lands among the lines of the other. POSIX: both are
// terminals (isatty) and fstat gives them one device number (st_rdev).
// Windows: both are consoles (GetConsoleMode), and a process has one console.
bool StdoutAndStderrShareTerminal();

// The width in columns of the terminal that descriptor 1 is, now; 0 when it
// is none or does not say. POSIX: TIOCGWINSZ. Windows: the console window's
// width (GetConsoleScreenBufferInfo).
int StdoutTerminalColumns();

// Whether what the program writes to standard output reaches a person's
// terminal: file descriptor 1 was a terminal (IsTerminal) when first asked,
// or a pager that shows it on one has taken it over (SetStdoutFeedsPager).
// Unlike StdoutIsCharacterDevice, the null device does not count. Standard
// error likewise, without a pager.
bool StdoutReachesTerminal();
bool StderrReachesTerminal();
void SetStdoutFeedsPager();

// What a run knows of the terminals its output reaches, asked when it needs
// to know (a pager takes over standard output on the way).
class TerminalFacts {
 public:
  virtual ~TerminalFacts() = default;
  // Standard output is a character device now (StdoutIsCharacterDevice):
  // a terminal, or the null device.
  virtual bool StdoutIsCharacterDevice() const = 0;
  // Standard error shows its bytes to a person (StderrReachesTerminal).
  virtual bool StderrReachesTerminal() const = 0;
  // What is drawn on standard error lands among the lines of standard
  // output (StdoutAndStderrShareTerminal).
  virtual bool StdoutAndStderrShareTerminal() const = 0;
  // The width of standard output's terminal (StdoutTerminalColumns); 0 when
  // unknown.
  virtual int StdoutColumns() const = 0;
};

// The facts of the process's own standard streams.
const TerminalFacts& ProcessTerminal();
// No terminal anywhere: a run whose output a host collects (the MCP server's
// tool calls).
const TerminalFacts& NoTerminal();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_IO_TERMINAL_H_
