// Fuzzes the command-line parser over whole argument vectors (arguments split
// at NUL bytes), on the real command tree with every run operation and the
// start-up hook replaced by no-ops, so that nothing reads settings or sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands/root.h"
#include "cli/run/run_context_test_support.h"
#include "platform/cmdline/command.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

void DisarmRuns(Command& cmd) {
  if (cmd.Runnable()) cmd.SetRun([](Command&, const std::vector<std::string>&) { return Error(); });
  for (Command* child : cmd.Commands()) DisarmRuns(*child);
}

}  // namespace
}  // namespace sedgeway

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  if (size > 4096) return 0;
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) args.push_back(std::move(current));

  TestRun run;
  std::unique_ptr<Command> root = NewRootCommand(run.run());
  DisarmRuns(*root);
  root->SetPersistentPreRun([](Command&, const std::vector<std::string>&) { return Error(); });
  StringWriter out, err;
  const Error result = root->Execute(args, out, err);
  // A refused command line is always explained on the error stream.
  if (result && err.text().empty()) abort();
  return 0;
}
