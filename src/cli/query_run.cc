#include "cli/query_run.h"

#include <memory>

#include "cli/exit.h"
#include "cli/output.h"
#include "cli/root.h"
#include "config/config.h"

namespace sedgeway {

void ExitOnError(const Error& err) {
  if (err) HandleErrorAndExit(err);
}

void ValidateOrExit(const ValidationParams& params) {
  ExitOnError(ValidateQueryParams(DefaultConfig(), params));
}

const std::string& ResolvedPriority() { return ResolvedConfig().Priority; }

std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout) {
  const SteadyTime now = std::chrono::steady_clock::now();
  // A timeout beyond what the clock can hold means no deadline at all.
  if (timeout > SteadyTime::max() - now) return std::nullopt;
  return now + timeout;
}

Context& StartCommandContext(std::optional<std::chrono::nanoseconds> timeout) {
  // Held for the rest of the process: the interrupt watcher keeps a pointer.
  static Context* context = nullptr;
  const std::optional<SteadyTime> deadline = timeout ? DeadlineAfter(*timeout) : std::nullopt;
  context = deadline ? new Context(*deadline) : new Context();
  StartInterruptWatcher(context);
  return *context;
}

void AddRefusedCursorFlag(Command* cmd) {
  static std::string ignored;
  cmd->AddStringFlag(&ignored, "cursor", "", "", "Not supported: this command reads one answer");
  cmd->MarkFlagHidden("cursor");
}

void RunOneShot(Command& cmd, std::string* output, const ServiceCall& call,
                const RenderStep& render) {
  if (cmd.FlagChanged("cursor")) {
    ExitOnError(NewValidationError("--cursor is only supported by query --all and tail"));
  }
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
