/*
 * Remembers whether descriptors 1 and 2 were terminals, joins the first answer with a pager flag,
 * and offers the process's facts, or none, behind TerminalFacts.
 */
#include "platform/io/terminal.h"

#include <atomic>

namespace sedgeway {

namespace {

std::atomic<bool> g_stdout_feeds_pager{false};

class Process final : public TerminalFacts {
 public:
  // The qualified name is needed: a bare call would find this member again and recurse without
  // end.
  bool StdoutIsCharacterDevice() const override { return sedgeway::StdoutIsCharacterDevice(); }
  bool StderrReachesTerminal() const override { return sedgeway::StderrReachesTerminal(); }
  bool StdoutAndStderrShareTerminal() const override {
    return sedgeway::StdoutAndStderrShareTerminal();
  }
  int StdoutColumns() const override { return StdoutTerminalColumns(); }
};

class None final : public TerminalFacts {
 public:
  bool StdoutIsCharacterDevice() const override { return false; }
  bool StderrReachesTerminal() const override { return false; }
  bool StdoutAndStderrShareTerminal() const override { return false; }
  int StdoutColumns() const override { return 0; }
};

}  // namespace

const TerminalFacts& ProcessTerminal() {
  static const Process facts;
  return facts;
}

const TerminalFacts& NoTerminal() {
  static const None facts;
  return facts;
}

bool StdoutReachesTerminal() {
  // Asked once: the pager later replaces descriptor 1 with its pipe.
  static const bool terminal = IsTerminal(1);
  // The flag is read on every call, so a false answer can turn true once the pager takes over;
  // nothing here clears it.
  return terminal || g_stdout_feeds_pager.load();
}

bool StderrReachesTerminal() {
  static const bool terminal = IsTerminal(2);
  return terminal;
}

void SetStdoutFeedsPager() { g_stdout_feeds_pager.store(true); }

}  // namespace sedgeway
