#include "platform/io/terminal.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace sedgeway {

namespace {

std::mutex g_test_mu;
std::function<bool()>* g_test = nullptr;

std::atomic<bool> g_stdout_feeds_pager{false};

}  // namespace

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
  static const bool terminal = IsTerminal(1);
  return terminal || g_stdout_feeds_pager.load();
}

bool StderrReachesTerminal() {
  static const bool terminal = IsTerminal(2);
  return terminal;
}

void SetStdoutFeedsPager() { g_stdout_feeds_pager.store(true); }

}  // namespace sedgeway
