#ifndef SEDGEWAY_PLATFORM_OS_STDOUT_CHILD_H_
#define SEDGEWAY_PLATFORM_OS_STDOUT_CHILD_H_

#include <memory>
#include <string>
#include <vector>

namespace sedgeway {

// Whether `less` comes with the system, as on POSIX systems. Windows has no
// pager of its own.
extern const bool kSystemHasLess;

// A program that reads what this process writes to its standard output: it
// is started with a pipe as its standard input, and the pipe's write end
// then takes the place of this process's standard output (file descriptor
// 1, and on Windows the standard output handle too). Its standard output and
// error are this process's own; no shell is involved on any system.
class StdoutChild {
 public:
  // Starts `words`, the program and its arguments, with the pipe as its
  // standard input; this process's standard output is not switched yet.
  // POSIX: a bare program name is looked up in PATH; the child starts with
  // the default signal mask and dispositions. Windows: a bare name is looked
  // up in PATH as an .exe or .com file (not in the working directory, and
  // never a .bat or .cmd script, which would run through cmd.exe); the words
  // are quoted for the command line (WindowsCommandLine). nullptr when
  // `words` is empty or the pipe or program cannot be started.
  static std::unique_ptr<StdoutChild> Start(const std::vector<std::string>& words);

  StdoutChild(const StdoutChild&) = delete;
  StdoutChild& operator=(const StdoutChild&) = delete;
  // Ends as Finish does.
  ~StdoutChild();

  // Makes the pipe this process's standard output, keeping the original to
  // restore. False when it cannot: the pipe is closed then and the program
  // waited for, and the standard output is as it was.
  bool TakeOverStdout();

  // Puts the original standard output back, which closes the pipe (the
  // program sees the end of its input), and waits for the program to end,
  // ignoring its exit status. Safe to call more than once.
  void Finish();

 private:
  struct State;
  explicit StdoutChild(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The Windows command line that hands `words` to a program as its argv, as
// CommandLineToArgvW and the C runtime split it: each word that is empty or
// holds a space, tab, line end or quote is put in quotes, with backslashes
// doubled where they precede a quote. Pure; on every system, for its tests.
std::string WindowsCommandLine(const std::vector<std::string>& words);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_STDOUT_CHILD_H_
