#include "platform/io/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <mutex>
#include <utility>

namespace sedgeway {

namespace {

std::mutex g_test_mu;
std::function<bool()>* g_test = nullptr;

std::atomic<bool> g_stdout_feeds_pager{false};

}  // namespace

bool RealStdoutIsTerminal() {
  struct stat st;
  if (fstat(1, &st) != 0) return false;
  // A terminal and the null device are both character devices; pipes and
  // regular files are not.
  return S_ISCHR(st.st_mode);
}

bool StdoutIsTerminal() {
  {
    std::lock_guard<std::mutex> lock(g_test_mu);
    if (g_test != nullptr) return (*g_test)();
  }
  return RealStdoutIsTerminal();
}

void SetStdoutIsTerminalForTesting(std::function<bool()> test) {
  static std::function<bool()> stored;
  std::lock_guard<std::mutex> lock(g_test_mu);
  stored = std::move(test);
  g_test = stored ? &stored : nullptr;
}

bool StdoutReachesTerminal() {
  // Asked once: the pager later replaces descriptor 1 with its pipe.
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal || g_stdout_feeds_pager.load();
}

bool StderrReachesTerminal() {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  return terminal;
}

void SetStdoutFeedsPager() { g_stdout_feeds_pager.store(true); }

}  // namespace sedgeway
