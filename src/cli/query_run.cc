/*
 * Carries a command that reads one answer from its flags to its rendered output, and gives each
 * call the context that can stop it. A thread-local scope decides who owns that context: inside a
 * CommandCallScope it belongs to the scope and is cancelled with the scope's parent, while outside
 * one it stays allocated and is normally handed to the interrupt watcher. The flag for output cut
 * by an interrupt is shared by the whole process, so it is neither set up nor read inside a scope.
 */
#include "cli/query_run.h"

#include <atomic>
#include <memory>
#include <utility>

#include "cli/output.h"

namespace sedgeway {

namespace {

// An empty factory means that no test has set one; NewClient and StartCommandContext both branch
// on that.
ClientFactory& TestClientFactory() {
  static ClientFactory factory;
  return factory;
}

std::atomic<bool> g_output_cut{false};

thread_local CommandCallScope* t_call_scope = nullptr;

Context* NewDeadlineContext(std::optional<std::chrono::nanoseconds> timeout) {
  const std::optional<SteadyTime> deadline = timeout ? DeadlineAfter(*timeout) : std::nullopt;
  return deadline ? new Context(*deadline) : new Context();
}

}  // namespace

std::unique_ptr<Client> NewClient(const Config& config) {
  if (const ClientFactory& factory = TestClientFactory()) return factory(config);
  return Client::New(config.Token, config.Server, config.Verbose);
}

void SetClientFactoryForTesting(ClientFactory factory) { TestClientFactory() = std::move(factory); }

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
  return ValidateQueryParams(DefaultConfig(), params);
}

std::optional<SteadyTime> DeadlineAfter(std::chrono::nanoseconds timeout) {
  // Compares with the room left on the clock, because now + timeout could itself overflow. A
  // negative timeout passes and gives a deadline already in the past.
  const SteadyTime now = std::chrono::steady_clock::now();
  // A timeout beyond what the clock can hold means no deadline at all.
  if (timeout > SteadyTime::max() - now) return std::nullopt;
  return now + timeout;
}

// Remembers the scope it replaces, so scopes on one thread may nest but must end in reverse order.
CommandCallScope::CommandCallScope(Context& parent) : parent_(parent), saved_(t_call_scope) {
  t_call_scope = this;
}

CommandCallScope::~CommandCallScope() {
  t_call_scope = saved_;
  // The callbacks hold raw pointers to contexts owned by contexts_, which is destroyed only after
  // this body, so they are taken off the parent first.
  for (auto& [context, handle] : contexts_) parent_.RemoveOnCancel(handle);
}

Context& CommandCallScope::NewContext(std::optional<std::chrono::nanoseconds> timeout) {
  auto context = std::unique_ptr<Context>(NewDeadlineContext(timeout));
  // Taken before the move below empties `context`; the object itself stays where it is.
  Context* raw = context.get();
  const int handle = parent_.OnCancel([raw] { raw->Cancel(); });
  contexts_.emplace_back(std::move(context), handle);
  return *raw;
}

Context& StartCommandContext(std::optional<std::chrono::nanoseconds> timeout) {
  if (t_call_scope != nullptr) return t_call_scope->NewContext(timeout);
  // Held for the rest of the process: the interrupt watcher keeps a pointer.
  Context* context = NewDeadlineContext(timeout);
  if (!TestClientFactory()) StartInterruptWatcher(context);
  return *context;
}

void WatchForCutOutput() {
  if (t_call_scope != nullptr) return;
  // Cleared before the handler is installed, so a cut from an earlier run cannot end this one.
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
  Context& ctx = StartCommandContext(session.timeout);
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
