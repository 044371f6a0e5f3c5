#ifndef SEDGEWAY_CLI_RUN_PAGER_H_
#define SEDGEWAY_CLI_RUN_PAGER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/env.h"
#include "platform/os/stdout_child.h"

namespace sedgeway {

inline constexpr std::string_view kDefaultPager = "less -RF";

// The words of the pager command line: `pager_env` (the PAGER variable)
// trimmed, "less -RF" when that is empty and the system has less (none,
// on Windows: no words), split at runs of white space. There is no quoting:
// the words are the program and its arguments, never a shell command line.
std::vector<std::string> PagerCommand(std::string_view pager_env);

// A running pager: a child process reading a pipe whose write end has taken
// over file descriptor 1, so that everything the program writes to standard
// output goes into the pager. Standard error is untouched.
class PagerProcess {
 public:
  // Starts `words` (program looked up in PATH when it is a bare name, no
  // shell; see StdoutChild::Start) with the pipe as its standard input, the
  // current standard output as its standard output, and the process's
  // environment. Flushes `out` (the writer of fd 1) and then switches fd 1
  // to the pipe.
  // Returns nullptr, with nothing changed and nothing printed, when `words`
  // is empty, the pipe cannot be made or the program cannot be started.
  static std::unique_ptr<PagerProcess> Start(const std::vector<std::string>& words, Writer& out);

  PagerProcess(const PagerProcess&) = delete;
  PagerProcess& operator=(const PagerProcess&) = delete;
  // Stops the pager (see Stop).
  ~PagerProcess();

  // Flushes `out`, closes the pipe (the pager sees the end of its input),
  // restores the original fd 1 and waits for the pager to end, ignoring its
  // exit status. Safe to call more than once.
  void Stop();

 private:
  PagerProcess(std::unique_ptr<StdoutChild> child, Writer& out)
      : child_(std::move(child)), out_(out) {}

  std::unique_ptr<StdoutChild> child_;
  Writer& out_;
  bool stopped_ = false;
};

// The pager of --pager: nullptr when standard output is not a terminal or the
// pager cannot be started (never an error, never a message); otherwise the
// PAGER program of `env` (see PagerCommand) running as above, fed by `out`.
std::unique_ptr<PagerProcess> StartPager(const Environment& env, const TerminalFacts& terminal,
                                         Writer& out);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_PAGER_H_
