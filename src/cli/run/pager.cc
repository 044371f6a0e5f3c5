#include "cli/run/pager.h"

#include <utility>

#include "base/format/text.h"
#include "platform/os/env.h"

namespace sedgeway {

std::vector<std::string> PagerCommand(std::string_view pager_env) {
  std::string_view line = TrimSpace(pager_env);
  if (line.empty()) {
    if (!kSystemHasLess) return {};
    line = kDefaultPager;
  }
  std::vector<std::string> words;
  for (std::string_view w : Fields(line)) words.emplace_back(w);
  return words;
}

std::unique_ptr<PagerProcess> PagerProcess::Start(const std::vector<std::string>& words,
                                                  Writer& out) {
  std::unique_ptr<StdoutChild> child = StdoutChild::Start(words);
  if (!child) return nullptr;
  out.Flush();
  // Without the switch nothing would reach the pager: it has been ended, and
  // the run carries on with the terminal.
  if (!child->TakeOverStdout()) return nullptr;
  return std::unique_ptr<PagerProcess>(new PagerProcess(std::move(child), out));
}

PagerProcess::~PagerProcess() { Stop(); }

void PagerProcess::Stop() {
  if (stopped_) return;
  stopped_ = true;
  out_.Flush();
  child_->Finish();
}

std::unique_ptr<PagerProcess> StartPager(const Environment& env, const TerminalFacts& terminal,
                                         Writer& out) {
  if (!terminal.StdoutIsCharacterDevice()) return nullptr;
  std::string command;  // unset and empty alike mean the default, if any
  env.LookupVar("PAGER", &command);
  std::unique_ptr<PagerProcess> pager = PagerProcess::Start(PagerCommand(command), out);
  // The pager shows the output on the terminal: it is escaped as for one.
  if (pager) SetStdoutFeedsPager();
  return pager;
}

}  // namespace sedgeway
