// Build-time tool: writes the manual page sedgeway(1) from the command tree
// that the program itself runs.
//
//   sedgeway-gen-manpage OUTPUT DATE
//
// DATE ("2025-01-15") is the page's date. Exits 1 when OUTPUT cannot be
// written, 2 on a wrong command line.

#include <cstdio>
#include <fstream>
#include <string>

#include "base/app/version.h"
#include "cli/commands/root.h"
#include "cli/docs/manpage.h"
#include "cli/run/run_context.h"
#include "mcp/mcp_command.h"
#include "platform/context/context.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/env.h"
#include "services/client/clock.h"

int main(int argc, char** argv) {
  using namespace sedgeway;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT DATE\n", argv[0]);
    return 2;
  }
  // The tree is read, never run: a run that writes nowhere and reaches no
  // service will do.
  StringWriter unused;
  Context stop;
  RunContext run(RunParts{.out = unused,
                          .err = unused,
                          .terminal = NoTerminal(),
                          .env = ProcessEnvironment(),
                          .clock = RealClock(),
                          .new_client = nullptr,
                          .stop = stop});
  std::unique_ptr<Command> root = NewRootCommand(run, {NewMCPCommand});
  CompleteCommandTree(root.get());
  const std::string page = ManPage(root.get(), kVersion, argv[2]);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
