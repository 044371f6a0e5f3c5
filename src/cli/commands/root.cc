/*
 * Builds the command tree and the start-up hook that the parser runs before the chosen subcommand.
 * NewRootCommand creates one Session, which the global options write into, the hook completes with
 * the settings, and the query commands then read as const. The hook therefore has to finish before
 * a command looks at session.config. Execute is the short way through: it builds a tree, parses
 * one argument vector with it and drops the tree again.
 */
#include "cli/commands/root.h"

#include <set>
#include <utility>

#include "base/app/version.h"
#include "cli/commands/commands.h"
#include "cli/docs/agent_doc.h"
#include "cli/docs/command_text.h"
#include "cli/docs/reference.h"
#include "cli/docs/schema.h"
#include "platform/os/env.h"

namespace sedgeway {

namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kDefaultTimeout = std::chrono::seconds(30);

// The root's description lists the query commands with their short texts.
std::string RootLong() {
  std::string text =
      "Sedgeway is a command-line tool for accessing Scalyr services.\n"
      "The following commands are currently supported:\n";
  // Each entry starts with its own newline, so the first one leaves a blank line after the heading
  // and the text ends without a newline.
  for (const CommandText& c : QueryCommandTexts()) {
    text += "\n- " + c.Name() + ": " + std::string(c.short_desc);
  }
  return text;
}

// The end of an option's help text naming the variable that can replace it.
std::string AlsoFromEnvironment(const std::string& option) {
  return " (can also use " + std::string(EnvironmentName(option)) + " env var)";
}

// The platform's own commands and the self-describing ones work without
// settings, token or network.
bool SkipsSettings(const Command& cmd) {
  const std::string& name = cmd.Name();
  if (name == "completion" || name == "help" || name == "context" || name == "schema") {
    return true;
  }
  // Covers the children of completion, whose own names are not in the list above; the root has no
  // parent, hence the null check.
  return cmd.Parent() != nullptr && cmd.Parent()->Name() == "completion";
}

// Runs before the chosen subcommand: error format, settings (read here, or
// taken from `settings` when given), log level, settings checks, pager.
// Commands named in `self_configured` resolve their own settings.
Error StartUp(RunContext& run, const ResolvedSettings* settings, Session& session, Command& cmd,
              const std::set<std::string>& self_configured) {
  // Only the exact lower-case "json" switches; from here on the parser stays
  // silent and the exit path prints the one JSON line.
  if (session.error_format == "json") {
    // Done before the early return below, so that commands which skip the settings also report
    // their errors as JSON.
    run.SetJSONErrors();
    Command* root = cmd.Root();
    root->SetSilenceErrors(true);
    root->SetSilenceUsage(true);
  }
  if (SkipsSettings(cmd) || self_configured.count(cmd.Name()) != 0) return Error();

  Config& config = session.config;
  if (settings != nullptr) {
    // A stored settings error surfaces only here, so it does not stop the commands that returned
    // above.
    if (settings->error) return settings->error;
    config = settings->config;
  } else if (Error err = NewWithoutValidation(run.env(), &config)) {
    return err;
  }
  // Applied after the config is filled from either source, since both replace or fill it as a
  // whole.
  config.SetFromFlags(session.token, session.server, session.verbose, session.priority,
                      session.log_level);
  if (Error err = config.ApplyLogging()) return err;
  if (Error err = config.Validate()) return err;
  // Comes last, so a run that fails its settings checks returns its error before a pager is
  // started.
  if (session.pager) run.StartPager();
  return Error();
}

}  // namespace

std::unique_ptr<Command> NewRootCommand(RunContext& run, const std::vector<CommandFactory>& extra,
                                        std::shared_ptr<const ResolvedSettings> settings) {
  auto root = std::make_unique<Command>(
      "sedgeway", "Command-line tool for accessing Scalyr services", RootLong());
  root->SetVersion(kVersion);

  // Shared by the root, the hook and the query commands. The options below keep raw pointers into
  // this object, so it must stay at one address as long as the tree can parse.
  auto session = std::make_shared<Session>();
  root->Keep(session);
  Session& o = *session;
  root->AddPersistentStringFlag(&o.token, "token", "", "API token" + AlsoFromEnvironment("token"));
  root->AddPersistentStringFlag(&o.server, "server", "",
                                "Scalyr server URL" + AlsoFromEnvironment("server"));
  root->AddPersistentBoolFlag(&o.verbose, "verbose", false, "Enable verbose output");
  root->AddPersistentStringFlag(&o.priority, "priority", "high", "Query priority (high|low)");
  root->AddPersistentStringFlag(&o.log_level, "log-level", "info",
                                "Log level (debug|info|warn|error)");
  root->AddPersistentDurationFlag(&o.timeout, "timeout", kDefaultTimeout,
                                  "Request timeout (e.g., 30s, 2m, 1h)");
  root->AddPersistentStringFlag(&o.error_format, "error-format", "text",
                                "Error output format: text|json");
  root->AddPersistentBoolFlag(
      &o.pager, "pager", false,
      "Pipe output through $PAGER (default 'less -RF') when stdout is a terminal");

  root->SetFlagValues("priority", {"high", "low"});
  root->SetFlagValues("log-level", {"debug", "info", "warn", "error"});
  root->SetFlagValues("error-format", {"text", "json"});

  // The extra commands are built before the hook is set, because the hook takes over the finished
  // set of their names; they join the tree only at the end, after the built-in ones.
  std::vector<std::unique_ptr<Command>> added;
  std::set<std::string> self_configured;
  for (const CommandFactory& factory : extra) {
    added.push_back(factory(run));
    self_configured.insert(added.back()->Name());
  }
  root->SetPersistentPreRun(
      [&run, session, settings = std::move(settings), self_configured = std::move(self_configured)](
          Command& cmd, const std::vector<std::string>&) {
        // A null pointer here makes StartUp read the settings itself, at the time a command runs
        // and not when the tree is built.
        return StartUp(run, settings.get(), *session, cmd, self_configured);
      });

  root->AddCommand(NewQueryCommand(run, session));
  for (std::unique_ptr<Command>& cmd : NewOneShotCommands(run, session)) {
    root->AddCommand(std::move(cmd));
  }
  root->AddCommand(NewTailCommand(run, session));
  root->AddCommand(NewAgentDocCommand(run.out()));
  root->AddCommand(NewSchemaCommand(run.out()));
  for (std::unique_ptr<Command>& cmd : added) root->AddCommand(std::move(cmd));
  return root;
}

Error Execute(RunContext& run, const std::vector<std::string>& args,
              const std::vector<CommandFactory>& extra) {
  // The tree is a local, so the commands and their session live until the parser has returned.
  const std::unique_ptr<Command> root = NewRootCommand(run, extra);
  return root->Execute(args, run.out(), run.err());
}

}  // namespace sedgeway
