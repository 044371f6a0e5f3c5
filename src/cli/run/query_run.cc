#include "cli/run/query_run.h"

#include <memory>

namespace sedgeway {

void ApplyOutputDefault(RunContext& run, const Command& cmd, std::string* output) {
  // An explicit --output always wins, even when it equals the default.
  if (cmd.FlagChanged("output")) return;
  if (run.terminal().StdoutIsCharacterDevice()) return;
  *output = "json";
  // A program reading the pipe gets JSON, so it gets its errors as JSON too.
  run.SetJSONErrors();
}

ValidationParams CommonChecks(const Command& cmd, const std::string& start, const std::string& end,
                              const std::string& output, const std::string& priority,
                              const std::string& filter) {
  ValidationParams v;
  v.Command = cmd.Name();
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

Error FetchPage(Client& client, Context& run, std::chrono::nanoseconds timeout,
                const QueryParams& params, QueryAnswer* out) {
  std::optional<Context> page;
  if (const std::optional<SteadyTime> deadline = DeadlineAfter(timeout)) {
    page.emplace(*deadline);
  } else {
    page.emplace();
  }
  const int handle = run.OnCancel([&page, &run] { page->Cancel(run.Err()); });
  Error err = client.FetchQuery(*page, params, out);
  run.RemoveOnCancel(handle);
  return err;
}

Error RunOneShot(RunContext& run, Command& cmd, const Session& session, std::string* output,
                 const ServiceCall& call, const RenderStep& render) {
  if (cmd.FlagChanged("cursor")) {
    return NewValidationError("--cursor is only supported by query --all and tail");
  }
  std::unique_ptr<Client> client = run.NewClient(session.config);
  const std::shared_ptr<Context> context = run.NewCommandContext(session.timeout);
  Context& ctx = *context;
  if (Error err = call(*client, ctx)) return err;
  ApplyOutputDefault(run, cmd, output);
  const Error err = render(PrintedAs(cmd.Name(), *output));
  // An interrupt that leaves the answer half printed (the reader stopped
  // reading) ends the run like an interrupted standard tool, and a write that
  // failed fails it: never a success, whatever the renderer ran into after.
  if (Error cut = run.OutputError()) return cut;
  ctx.Cancel();
  return err;
}

}  // namespace sedgeway
