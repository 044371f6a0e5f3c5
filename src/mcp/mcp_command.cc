#include "mcp/mcp_command.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/format/go_text.h"
#include "cli/commands/root.h"
#include "cli/docs/agent_doc.h"
#include "cli/docs/options.h"
#include "cli/run/run_context.h"
#include "mcp/server.h"
#include "mcp/tools.h"
#include "platform/context/context.h"
#include "platform/context/stdin_reader.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/env.h"

namespace sedgeway {

namespace {

// A line longer than this is refused unread: no request comes near it.
constexpr size_t kMaxLineBytes = 8 << 20;

constexpr const char kLong[] =
    "Serves the query commands as tools for AI agents over the Model Context Protocol (MCP):\n"
    "JSON-RPC 2.0 on standard input and output, one message per line, with the log on\n"
    "standard error. An MCP client starts it as a subprocess.\n"
    "\n"
    "Tools: query, power_query, numeric_query, facet_query and timeseries_query, read-only,\n"
    "with the arguments and checks of the commands of the same names (options with '_' for\n"
    "'-'), less --output and --fields, and query's --all and --cursor; query's --continue\n"
    "is its continuation_token, and its max_events (at most 50000) fetches page after page\n"
    "in one call, as --all --max-events does. Each answers with the JSON record that\n"
    "--output json prints, or with the JSON error object of --error-format json. An answer\n"
    "that would pass 32 MiB as sent is refused: it carries the record twice (as text and as\n"
    "structuredContent), so a record must stay under 16 MiB. tail is not offered, since it\n"
    "never ends.\n"
    "The context document is the resource sedgeway://context.\n"
    "\n"
    "The token and server come from the global options given here, the environment\n"
    "(SCALYR_TOKEN, SCALYR_SERVER) or the settings file, never from a tool call; they are\n"
    "read once, when the server starts. A missing token or a settings error fails each\n"
    "call, not the start. At most 16 calls run at once; the others wait their turn. The\n"
    "records of the calls share 64 MiB beyond the first MiB of each: a call whose record\n"
    "would take them past that waits for older calls to answer.\n"
    "The server ends with status 0 when its input ends.";

// The figures the text above and the README give.
static_assert(kMaxToolResultBytes == 32 << 20 && kToolRecordBudgetBytes == 64 << 20 &&
                  kFreeRecordBytes == 1 << 20 && ServerLimits::kMaxRunning == 16 &&
                  kMaxToolEvents == 50000,
              "the help of mcp and the README state these limits");

// Every write to the log passes through one lock: the calls in flight log
// from threads of their own.
class LockedWriter : public Writer {
 public:
  explicit LockedWriter(Writer& to) : to_(to) {}
  void Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    to_.Write(data);
  }
  void WriteControl(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    to_.WriteControl(data);
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(mu_);
    to_.Flush();
  }

 private:
  Writer& to_;
  std::mutex mu_;
};

// The server's standard output: once a write to it fails, `stop` ends the
// server, which fails with that error rather than go on reading requests it
// can no longer answer.
class ProtocolOut : public Writer {
 public:
  ProtocolOut(RunContext& run, Context& stop) : run_(run), stop_(stop) {}
  void Write(std::string_view data) override { run_.out().Write(data); }
  void Flush() override {
    run_.out().Flush();
    if (run_.OutputFailure()) stop_.Cancel();
  }

 private:
  RunContext& run_;
  Context& stop_;
};

// The global options given to `mcp` that each call's command line repeats.
std::vector<std::string> PassedOnOptions(const Command& cmd) {
  std::vector<std::string> out;
  for (const OptionSpec& opt : GlobalOptions()) {
    if (!opt.passed_to_calls) continue;
    const Flag* f = cmd.LookupFlag(opt.name);
    if (f == nullptr || !cmd.FlagChanged(opt.name)) continue;
    std::string value;
    if (f->string_target != nullptr) {
      value = *f->string_target;
    } else if (f->bool_target != nullptr) {
      value = *f->bool_target ? "true" : "false";
    } else if (f->duration_target != nullptr) {
      value = FormatGoDuration(*f->duration_target);
    } else {
      continue;
    }
    out.push_back("--" + f->name + "=" + value);
  }
  return out;
}

// Hands each line of standard input to the server until the input ends
// (true) or `stop` is cancelled (false).
bool ReadLines(Server& server, Context& stop) {
  std::string buffer;
  bool skipping = false;  // inside a line that is too long
  const bool ended = ReadStdinUntilStopped(stop, [&](std::string_view chunk) {
    buffer.append(chunk);
    size_t begin = 0;
    for (size_t nl; (nl = buffer.find('\n', begin)) != std::string::npos; begin = nl + 1) {
      if (!skipping) server.HandleLine(std::string_view(buffer).substr(begin, nl - begin));
      skipping = false;
    }
    buffer.erase(0, begin);
    if (buffer.size() > kMaxLineBytes) {
      if (!skipping) server.RejectLine("Invalid Request: message larger than 8 MiB");
      skipping = true;
      buffer.clear();
    }
  });
  // The last line may lack its line feed.
  if (ended && !skipping) server.HandleLine(buffer);
  return ended;
}

Error Serve(RunContext& run, Command& cmd) {
  // Ended by SIGINT, SIGTERM or SIGHUP (in the program's run). Made before
  // any other thread starts, which then inherit the blocked signals.
  const std::shared_ptr<Context> stop = run.NewCommandContext(std::nullopt);

  LockedWriter log(run.err());
  const std::vector<std::string> passed_on = PassedOnOptions(cmd);
  // Read once: a call costs no file read, and every call sees the same
  // settings. An error here is each call's answer; the server keeps serving.
  std::shared_ptr<const ResolvedSettings> settings = ResolveSettings(run.env());
  ToolRunner runner = [&run, &log, passed_on, settings](const std::vector<std::string>& argv,
                                                        Context& ctx, Writer& out) {
    std::vector<std::string> args = argv;
    args.insert(args.begin() + 1, passed_on.begin(), passed_on.end());
    // A run of its own: its output is the call's record, no terminal, no
    // signals (the server ends the call through `ctx`).
    StringWriter parser;
    RunContext call(RunParts{.out = out,
                             .err = log,
                             .terminal = NoTerminal(),
                             .env = run.env(),
                             .clock = run.clock(),
                             .new_client = run.client_factory(),
                             .stop = ctx});
    // A fresh tree: the options of one call never leak into another.
    return NewRootCommand(call, {}, settings)->Execute(args, parser, parser);
  };

  // The server's standard output carries protocol messages only.
  std::vector<Resource> resources = {
      {"sedgeway://context", "context", "Sedgeway agent context",
       "What `sedgeway context` prints: commands, options, time syntax, output formats, exit "
       "codes and workflows, in Markdown.",
       "text/markdown", AgentDocument(*cmd.Root())}};
  ProtocolOut out(run, *stop);
  Server server(ToolTable(*cmd.Root()), std::move(resources), std::move(runner), out);
  if (ReadLines(server, *stop)) {
    server.Wait();
    return Error();
  }
  server.CancelAll();
  if (Error err = run.OutputFailure()) return err;
  return Error::Signal(stop->Err().CancelSignal());
}

}  // namespace

std::unique_ptr<Command> NewMCPCommand(RunContext& run) {
  auto cmd = std::make_unique<Command>(
      "mcp", "Serve the query commands as MCP tools for AI agents (stdio)", kLong);
  cmd->SetArgs(ArgsRule::None());
  cmd->SetRun([&run](Command& self, const std::vector<std::string>&) { return Serve(run, self); });
  return cmd;
}

}  // namespace sedgeway
