#ifndef SEDGEWAY_CLI_RUN_PAGER_H_
#define SEDGEWAY_CLI_RUN_PAGER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // environment. Flushes Stdout() and then switches fd 1 to the pipe.
  // Returns nullptr, with nothing changed and nothing printed, when `words`
  // is empty, the pipe cannot be made or the program cannot be started.
  static std::unique_ptr<PagerProcess> Start(const std::vector<std::string>& words);

  PagerProcess(const PagerProcess&) = delete;
  PagerProcess& operator=(const PagerProcess&) = delete;
  // Stops the pager (see Stop).
  ~PagerProcess();

  // Flushes Stdout(), closes the pipe (the pager sees the end of its input),
  // restores the original fd 1 and waits for the pager to end, ignoring its
  // exit status. Safe to call more than once.
  void Stop();

 private:
  explicit PagerProcess(std::unique_ptr<StdoutChild> child) : child_(std::move(child)) {}

  std::unique_ptr<StdoutChild> child_;
  bool stopped_ = false;
};

// The pager of --pager: nullptr when standard output is not a terminal or the
// pager cannot be started (never an error, never a message); otherwise the
// PAGER program (see PagerCommand) running as above.
std::unique_ptr<PagerProcess> StartPager(const Environment& env);

// The pager of the process's own run: StartProcessPager starts it (as
// StartPager), StopProcessPager stops it if one runs. PagerStarted is true
// once a pager has taken over standard output: a write error on standard
// output then only means that the user has left the pager early.
void StartProcessPager(const Environment& env);
void StopProcessPager();
bool PagerStarted();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_PAGER_H_
