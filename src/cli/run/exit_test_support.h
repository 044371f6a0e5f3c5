#ifndef SEDGEWAY_CLI_RUN_EXIT_TEST_SUPPORT_H_
#define SEDGEWAY_CLI_RUN_EXIT_TEST_SUPPORT_H_

#include "cli/run/run_context.h"
#include "platform/context/context.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/fake_env.h"
#include "services/client/fake_clock.h"

namespace sedgeway {

// A run on the process's own descriptors 1 and 2, whose bytes a death test
// sees.
struct DescriptorRun {
  FdWriter out{1, 1024};
  FdWriter err{2, 0};
  FakeEnvironment env;
  FakeClock clock;
  Context stop;
  RunContext run{RunParts{.out = out,
                          .err = err,
                          .terminal = NoTerminal(),
                          .env = env,
                          .clock = clock,
                          .new_client = nullptr,
                          .stop = stop}};
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_EXIT_TEST_SUPPORT_H_
