#include "cli/run/query_run.h"

#include <atomic>
#include <memory>
#include <utility>

#include "cli/render/json_output.h"
#include "cli/run/exit.h"
#include "platform/io/terminal.h"

namespace sedgeway {

namespace {

ClientFactory& TestClientFactory() {
  static ClientFactory factory;
  return factory;
}

std::atomic<bool> g_output_cut{false};

thread_local CommandCallScope* t_call_scope = nullptr;

std::shared_ptr<Context> NewDeadlineContext(std::optional<std::chrono::nanoseconds> timeout) {
  const std::optional<SteadyTime> deadline = timeout ? DeadlineAfter(*timeout) : std::nullopt;
  return deadline ? std::make_shared<Context>(*deadline) : std::make_shared<Context>();
}

}  // namespace

std::unique_ptr<Client> NewClient(const Config& config) {
  if (const ClientFactory& factory = TestClientFactory()) return factory(config);
  return Client::New(config.Token, config.Server, config.Verbose);
}

void SetClientFactoryForTesting(ClientFactory factory) { TestClientFactory() = std::move(factory); }

void ApplyOutputDefault(const Command& cmd, std::string* output) {
  // An explicit --output always wins, even when it equals the default.
  if (cmd.FlagChanged("output")) return;
  if (StdoutIsTerminal()) return;
  *output = "json";
  // A program reading the pipe gets JSON, so it gets its errors as JSON too.
  SetJSONErrors();
}

ValidationParams CommonChecks(const std::string& start, const std::string& end,
                              const std::string& output, const std::string& priority,
                              const std::string& filter) {
  ValidationParams v;
  v.StartTime = start;
  v.EndTime = end;
  v.Output = output;
  v.Priority = priority;
  v.Filter = filter;
  return v;
}

Error ValidateQuery(const ValidationParams& params) {
  return ValidateQueryParams(DefaultLimits(), params);
}

std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout) {
  const SteadyTime now = std::chrono::steady_clock::now();
  // A timeout beyond what the clock can hold means no deadline at all.
  if (timeout > SteadyTime::max() - now) return std::nullopt;
  return now + timeout;
}

CommandCallScope::CommandCallScope(Context& parent) : parent_(parent), saved_(t_call_scope) {
  t_call_scope = this;
}

CommandCallScope::~CommandCallScope() {
  t_call_scope = saved_;
  for (auto& [context, handle] : contexts_) parent_.RemoveOnCancel(handle);
}

std::shared_ptr<Context> CommandCallScope::NewContext(
    std::optional<std::chrono::nanoseconds> timeout) {
  std::shared_ptr<Context> context = NewDeadlineContext(timeout);
  // The scope holds the context until the callback that reaches it is gone.
  // The call's context ends for the reason its parent did (an interrupt names
  // its signal).
  const int handle = parent_.OnCancel([raw = context.get(), this] { raw->Cancel(parent_.Err()); });
  contexts_.emplace_back(context, handle);
  return context;
}

std::shared_ptr<Context> StartCommandContext(std::optional<std::chrono::nanoseconds> timeout) {
  if (t_call_scope != nullptr) return t_call_scope->NewContext(timeout);
  std::shared_ptr<Context> context = NewDeadlineContext(timeout);
  if (!TestClientFactory()) {
    // Held for the rest of the process: the interrupt watcher keeps a pointer.
    static std::shared_ptr<Context> watched;
    watched = context;
    StartInterruptWatcher(context.get());
  }
  return context;
}

void WatchForCutOutput() {
  if (t_call_scope != nullptr) return;
  g_output_cut.store(false);
  SetInterruptedOutputHandler([] { g_output_cut.store(true); });
}

Error CutOutputError() {
  if (t_call_scope != nullptr) return Error();
  if (!g_output_cut.load()) return Error();
  return Error::Signal(CaughtInterruptSignal());
}

void AddRefusedCursorFlag(Command* cmd, std::string* target) {
  cmd->AddStringFlag(target, "cursor", "", "", "Not supported: this command reads one answer");
  cmd->MarkFlagHidden("cursor");
}

Error RunOneShot(Command& cmd, const Session& session, std::string* output, const ServiceCall& call,
                 const RenderStep& render) {
  if (cmd.FlagChanged("cursor")) {
    return NewValidationError("--cursor is only supported by query --all and tail");
  }
  std::unique_ptr<Client> client = NewClient(session.config);
  const std::shared_ptr<Context> context = StartCommandContext(session.timeout);
  Context& ctx = *context;
  // An interrupt that leaves the answer half printed (the reader stopped
  // reading) ends the run like an interrupted standard tool, never as success.
  WatchForCutOutput();
  if (Error err = call(*client, ctx)) return err;
  ApplyOutputDefault(cmd, output);
  const Error err = render(*output);
  // Whatever the renderer ran into after the cut, the interrupt ended it.
  if (Error cut = CutOutputError()) return cut;
  ctx.Cancel();
  return err;
}

}  // namespace sedgeway
