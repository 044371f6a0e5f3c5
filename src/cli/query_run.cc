#include "cli/query_run.h"

#include <memory>

#include "cli/output.h"
#include "cli/root.h"
#include "config/config.h"
#include "errors/exit.h"

namespace sedgeway {

void ExitOnError(const Error& err) {
  if (err) HandleErrorAndExit(err);
}

void ValidateOrExit(const ValidationParams& params) {
  ExitOnError(ValidateQueryParams(DefaultConfig(), params));
}

const std::string& ResolvedPriority() { return ResolvedConfig().Priority; }

Context& StartCommandContext(std::optional<std::chrono::nanoseconds> timeout) {
  // Held for the rest of the process: the interrupt watcher keeps a pointer.
  static Context* context = nullptr;
  if (timeout) {
    const SteadyTime now = std::chrono::steady_clock::now();
    // A timeout beyond what the clock can hold means no deadline at all.
    if (*timeout > SteadyTime::max() - now) {
      context = new Context();
    } else {
      context = new Context(now + *timeout);
    }
  } else {
    context = new Context();
  }
  StartInterruptWatcher(context);
  return *context;
}

void RunOneShot(Command& cmd, std::string* output, const ServiceCall& call,
                const RenderStep& render) {
  std::unique_ptr<Client> client = ResolvedConfig().GetClient();
  Context& ctx = StartCommandContext(GlobalTimeout());
  // An interrupt that leaves the answer half printed (the reader stopped
  // reading) ends the run like an interrupted standard tool, never as success.
  SetInterruptedOutputHandler([] { ExitBySignal(CaughtInterruptSignal()); });
  ExitOnError(call(*client, ctx));
  ApplyOutputDefault(cmd, output);
  render(*output);
  ctx.Cancel();
}

}  // namespace sedgeway
