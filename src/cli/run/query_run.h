#ifndef SEDGEWAY_CLI_RUN_QUERY_RUN_H_
#define SEDGEWAY_CLI_RUN_QUERY_RUN_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"
#include "platform/context/context.h"
#include "services/client/client.h"
#include "services/config/config.h"
#include "services/validation/validation.h"

namespace sedgeway {

// The run sequence that every query command follows: validate, build the
// client, set the deadline, watch for interrupts, call the service, decide the
// output format, render, release. Every failure is returned.

// The service client for the resolved settings: the real transport (a
// 30-second limit per attempt), or what the factory installed by a test builds.
std::unique_ptr<Client> NewClient(const Config& config);

// Tests: builds the client of every run (for example over a FakeHTTPClient)
// until reset with an empty factory. While one is installed, runs leave the
// process's signals alone (no interrupt watcher).
using ClientFactory = std::function<std::unique_ptr<Client>(const Config& config)>;
void SetClientFactoryForTesting(ClientFactory factory);

// The output default rule: when --output was not given on the command line
// and standard output is not a terminal, *output becomes "json" and JSON
// errors are switched on. Otherwise nothing changes.
void ApplyOutputDefault(const Command& cmd, std::string* output);

// The checks every query command asks for: the time range, the output
// format, the resolved priority and the filter. Callers add their own.
ValidationParams CommonChecks(const std::string& start, const std::string& end,
                              const std::string& output, const std::string& priority,
                              const std::string& filter);
// ValidateQueryParams with DefaultLimits().
Error ValidateQuery(const ValidationParams& params);

// The deadline `timeout` from now; none when the clock cannot hold it.
std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout);

// Creates the command's context (deadline now + *timeout, or none without a
// timeout) and starts the interrupt watcher on it. A watched context lives
// until the process ends, so that a late signal never touches a destroyed
// context. Call once per process, on the main thread, before any other thread
// is started. Runs in-process under a test client factory are not watched:
// their context lives as long as the caller holds it.
std::shared_ptr<Context> StartCommandContext(std::optional<std::chrono::nanoseconds> timeout);

// For a host that runs commands in-process, several at once (the MCP
// server): while this lives, a command run on the calling thread gets from
// StartCommandContext a context that ends when `parent` is cancelled, is held
// at least as long as this scope, and has no interrupt watcher of its own (the
// host watches for signals and cancels `parent`); output cut short is not
// watched either. `parent` must outlive the scope.
class CommandCallScope {
 public:
  explicit CommandCallScope(Context& parent);
  ~CommandCallScope();
  CommandCallScope(const CommandCallScope&) = delete;
  CommandCallScope& operator=(const CommandCallScope&) = delete;

  // The context for one command run under the scope.
  std::shared_ptr<Context> NewContext(std::optional<std::chrono::nanoseconds> timeout);

 private:
  Context& parent_;
  CommandCallScope* saved_;
  std::vector<std::pair<std::shared_ptr<Context>, int>> contexts_;  // with their OnCancel handles
};

// From now on, output for standard output that an interrupt drops is noted:
// the answer is cut short, and the run must end by the signal rather than as
// a success.
void WatchForCutOutput();
// Error::Signal of the caught interrupt once output has been dropped since
// WatchForCutOutput; none otherwise.
Error CutOutputError();

// The service call of a one-shot command; writes the answer where the
// command's render step can read it.
using ServiceCall = std::function<Error(Client& client, Context& ctx)>;
// Prints the answer in the format named by `output` (after the output rule).
using RenderStep = std::function<Error(const std::string& output)>;

// Gives `cmd` an options record of its own and a run operation: `run` over
// that record and the tree's session, both kept alive by the command.
// Returns the record, for the options to be bound to its fields.
template <typename Options>
Options& SetRunOn(Command* cmd, std::shared_ptr<const Session> session,
                  Error (*run)(const Session&, Options&, Command&,
                               const std::vector<std::string>&)) {
  auto options = std::make_shared<Options>();
  Options& o = *options;
  cmd->Keep(options);
  cmd->SetRun([session = std::move(session), options = std::move(options), run](
                  Command& self, const std::vector<std::string>& args) {
    return run(*session, *options, self, args);
  });
  return o;
}

// Registers --cursor, hidden, on a command that reads one answer: given
// there, RunOneShot refuses it as a validation error instead of the parser
// calling it unknown, since paging commands take it. `target` receives the
// ignored value and must outlive the command.
void AddRefusedCursorFlag(Command* cmd, std::string* target);

// The steps that follow a one-shot command's own checks: client, context with
// the --timeout deadline, interrupt watcher, the call, the output default rule
// on *output, render, cancel. The first failure is returned; output cut short
// by an interrupt ends it with Error::Signal.
Error RunOneShot(Command& cmd, const Session& session, std::string* output, const ServiceCall& call,
                 const RenderStep& render);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_QUERY_RUN_H_
