#ifndef SEDGEWAY_CLI_RUN_RUN_CONTEXT_H_
#define SEDGEWAY_CLI_RUN_RUN_CONTEXT_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "cli/run/pager.h"
#include "cli/run/progress_line.h"
#include "platform/context/context.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/env.h"
#include "services/client/client.h"
#include "services/client/clock.h"
#include "services/config/config.h"

namespace sedgeway {

// Builds the service client of a run for the resolved settings, with the
// run's environment (where the proxy and CA variables are read) and clock
// (every wait of the client, and its "now"); both outlive the client.
using ClientFactory = std::function<std::unique_ptr<Client>(
    const Config& config, const Environment& env, const Clock& clock)>;

// The program's factory: the service client over libcurl (Client::New).
std::unique_ptr<Client> NewServiceClient(const Config& config, const Environment& env,
                                         const Clock& clock);

// What a run is made of. Everything is owned by whoever builds the run and
// must outlive it.
struct RunParts {
  // The run's standard output and standard error.
  Writer& out;
  Writer& err;
  const TerminalFacts& terminal;
  const Environment& env;
  // Every wait of the run's clients, and their "now".
  const Clock& clock;
  // Called with the run's environment and clock.
  ClientFactory new_client;
  // Ends the run's work: cancelled by whoever runs it (the MCP server
  // cancels a call), or by the process's signals when `watch_signals`.
  Context& stop;
  // The program's own run: from its first command context on, SIGINT,
  // SIGTERM and SIGHUP cancel `stop` (StartInterruptWatcher). Only one run
  // per process may watch them.
  bool watch_signals = false;
};

// One run of a command: everything it may touch (its writers, the terminal
// facts, the environment, the clock, the client factory, its cancellation),
// and what the run itself sets up as it goes (its error format, pager,
// progress line, contexts). `main` builds one for the command line, the MCP
// server one for each tool call; commands and renderers use nothing else.
// Used by the command's own thread, except where a member says otherwise.
class RunContext {
 public:
  explicit RunContext(RunParts parts);
  // Stops the pager, if one runs, and lets go of the command contexts.
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Writer& out() const { return parts_.out; }
  Writer& err() const { return parts_.err; }
  const TerminalFacts& terminal() const { return parts_.terminal; }
  const Environment& env() const { return parts_.env; }
  const Clock& clock() const { return parts_.clock; }
  const ClientFactory& client_factory() const { return parts_.new_client; }

  // The client for the resolved settings, in the run's environment and
  // waiting by the run's clock.
  std::unique_ptr<Client> NewClient(const Config& config) const;

  // A command's context: it ends `timeout` from now (never without one) or
  // when the run is stopped, for the reason the run was (an interrupt names
  // its signal). Held until the run ends. A run that watches signals starts
  // watching on the first call, which must come on the main thread before
  // the run starts any other thread.
  std::shared_ptr<Context> NewCommandContext(std::optional<std::chrono::nanoseconds> timeout);

  // The error format: off (a log line) until switched on; never off again.
  // Safe from any thread.
  void SetJSONErrors() { json_errors_.store(true); }
  bool JSONErrors() const { return json_errors_.load(); }

  // The pager of --pager (see StartPager in pager.h): started on a terminal
  // only; PagerStarted once it has taken over standard output, where a
  // write error then only means that the user left the pager early.
  void StartPager();
  bool PagerStarted() const { return pager_ != nullptr; }
  void StopPager();

  // The progress line of a paging run, on the run's standard error (see
  // ProgressLine): shown unless a pager runs or `verbose` traces requests.
  // Replaces any earlier one.
  ProgressLine& StartProgress(bool verbose);
  // Clears the progress line, if one is shown.
  void ClearProgress();

  // Output for standard output that an interrupt dropped, noted from any
  // thread (the writer's handler): the answer is cut short, and the run must
  // end by the signal rather than as a success.
  void NoteOutputCut() { output_cut_.store(true); }
  // A write to standard output that failed (no space left, an I/O error),
  // noted from any thread with the system's text for it: the output is
  // incomplete, and the run must fail with it before it claims anything
  // more (a cursor file's place, a finished range).
  void NoteOutputFailed(const std::string& reason);
  // The RESOURCE_ERROR "cannot write standard output: <reason>" once a
  // write failed; none otherwise. Safe from any thread.
  Error OutputFailure() const;
  // What became of standard output: Error::Signal once an interrupt cut it,
  // else OutputFailure(). Safe from any thread.
  Error OutputError() const;

 private:
  RunParts parts_;
  bool watching_ = false;
  std::atomic<bool> json_errors_{false};
  std::atomic<bool> output_cut_{false};
  mutable std::mutex output_mu_;
  std::optional<std::string> output_failure_;  // guarded by output_mu_
  std::unique_ptr<PagerProcess> pager_;
  std::optional<ProgressLine> progress_;
  // The command contexts with their OnCancel handles on `stop`.
  std::vector<std::pair<std::shared_ptr<Context>, int>> contexts_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_RUN_CONTEXT_H_
