#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/root.h"
#include "cli/run/exit.h"
#include "cli/run/run_context.h"
#include "mcp/mcp_command.h"
#include "platform/context/context.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/log/logger.h"
#include "platform/os/args.h"
#include "platform/os/desktop.h"
#include "platform/os/env.h"
#include "services/client/clock.h"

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

  // The program's run: the process's own streams, terminal, environment and
  // clock, the real service client, and the process's signals. It lives
  // until the process ends: every way out goes through HandleErrorAndExit.
  Context stop;
  RunContext run(RunParts{
      .out = Stdout(),
      .err = Stderr(),
      .terminal = ProcessTerminal(),
      .env = ProcessEnvironment(),
      .clock = RealClock(),
      .new_client = NewServiceClient,
      .stop = stop,
      .watch_signals = true,
  });

  // The diagnostic log goes where the run's errors go.
  SetLogWriter(&run.err());

  // Writes to a closed pipe fail with EPIPE instead of killing the process at
  // an arbitrary point, and end the run as HandleBrokenPipe says. Output that
  // an interrupt drops cuts the run's answer short; any other failed write
  // fails the run.
  ReportBrokenPipesAsWriteErrors();
  SetBrokenPipeHandler([&run] { HandleBrokenPipe(run); });
  SetInterruptedOutputHandler([&run] { run.NoteOutputCut(); });
  SetWriteFailureHandler([&run](const std::string& reason) { run.NoteOutputFailed(reason); });

  Error err = Execute(run, ProgramArguments(argc, argv), {NewMCPCommand});
  // Deliver the output here rather than inside the exit path, so that a
  // reader that has gone away ends a successful run by SIGPIPE however small
  // the output was, and output that cannot be written fails it. Output of a
  // run cut short by a signal stays undelivered.
  if (!err.EndedBySignal()) run.out().Flush();
  if (!err) err = run.OutputFailure();
  HandleErrorAndExit(run, err);
}
