#include "platform/io/terminal.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

namespace sedgeway {

namespace {

std::mutex g_test_mu;
std::function<bool()>* g_test = nullptr;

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

}  // namespace sedgeway
