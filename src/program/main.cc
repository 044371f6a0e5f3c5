#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/root.h"
#include "cli/run/exit.h"
#include "cli/run/pager.h"
#include "mcp/mcp_command.h"
#include "platform/io/output.h"
#include "platform/os/args.h"
#include "platform/os/desktop.h"

int main(int argc, char** argv) {
  using namespace sedgeway;

  // A closed standard stream (`sedgeway query ... >&-`) would otherwise hand
  // its number to the first pipe the program makes; the Windows console gets
  // UTF-8 and terminal escapes.
  SetUpStandardStreams();

  // Started by a double click, a command-line tool would flash and vanish:
  // say so and leave the window open long enough to read it. Only some
  // systems can tell (see platform/os/desktop.h).
  if (StartedFromDesktop()) {
    Stderr().Write(
        "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }

  // Writes to a closed pipe fail with EPIPE instead of killing the process at
  // an arbitrary point. Without a pager a closed standard output means that
  // the reader (`| head`) is done: end quietly, killed by SIGPIPE as standard
  // tools are. With a pager it means that the user left the pager early: the
  // rest of the output is dropped and the run ends normally.
  ReportBrokenPipesAsWriteErrors();
  SetBrokenPipeHandler([] {
    if (!PagerStarted()) ExitOnBrokenPipe();
  });

  Error err = Execute(ProgramArguments(argc, argv), {NewMCPCommand});
  // Deliver the output here rather than inside the exit path, so that a
  // reader that has gone away ends a successful run by SIGPIPE however small
  // the output was. Output of a run cut short by a signal stays undelivered.
  if (!err.EndedBySignal()) Stdout().Flush();
  HandleErrorAndExit(err);
}
