#ifndef SEDGEWAY_CLI_COMMANDS_COMMANDS_TEST_SUPPORT_H_
#define SEDGEWAY_CLI_COMMANDS_COMMANDS_TEST_SUPPORT_H_

#include <memory>

#include "cli/commands/root.h"
#include "cli/run/run_context_test_support.h"

namespace sedgeway {

// The program's command tree, to be read (documents, tool tables) or parsed,
// with the run over fakes that it is built in.
class TestTree {
 public:
  TestTree() : root_(NewRootCommand(run_.run())) {}

  Command& operator*() const { return *root_; }
  Command* operator->() const { return root_.get(); }
  Command* get() const { return root_.get(); }

 private:
  TestRun run_;
  std::unique_ptr<Command> root_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_COMMANDS_COMMANDS_TEST_SUPPORT_H_
