#ifndef SEDGEWAY_CLI_ROOT_H_
#define SEDGEWAY_CLI_ROOT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/os/env.h"

namespace sedgeway {

// The global options of one command tree and the settings the start-up hook
// resolves from them, shared by the tree's commands.
struct Session {
  std::string token, server, priority, log_level, error_format;
  bool verbose = false;
  bool pager = false;
  std::chrono::nanoseconds timeout{};
  // The resolved settings; an empty record until the start-up hook has run.
  Config config;
};

// Settings resolved once, ahead of the trees that use them: what
// NewWithoutValidation gave (defaults, settings file, environment), or its
// error. A host that runs many commands in-process (the MCP server) reads
// them when it starts, not for every command.
struct ResolvedSettings {
  Config config;
  Error error;
};
std::shared_ptr<const ResolvedSettings> ResolveSettings(const Environment& env);

// A command that the program adds to the tree beside the built-in ones, from
// a layer above the commands (main adds `mcp`). It is built on the tree's
// environment and resolves its own settings: the start-up hook only applies
// the error format for it.
using CommandFactory = std::function<std::unique_ptr<Command>(const Environment& env)>;

// The root command with every subcommand and option, each command's options
// in a record of its own, and the commands `extra` builds. Settings and the
// pager are resolved against `env`, which must outlive the tree. Execute
// builds one on the process's own environment; tests and fuzz targets build
// their own to parse argument vectors, or to run commands in-process against
// a made-up world. With `settings`, the start-up hook starts from them (or
// fails with their error) instead of reading the file and the environment;
// the global options and the checks apply as always.
std::unique_ptr<Command> NewRootCommand(const Environment& env = ProcessEnvironment(),
                                        const std::vector<CommandFactory>& extra = {},
                                        std::shared_ptr<const ResolvedSettings> settings = nullptr);

// Builds the command tree (with the `extra` commands), installs the
// before-exit hook (stops the pager) and runs the parser on `args` (the
// arguments after the program name), with help and version on Stdout() and
// parser messages on Stderr(). Returns the parser's or the command's error
// unchanged, or none. Call once per process.
Error Execute(const std::vector<std::string>& args, const std::vector<CommandFactory>& extra = {});

// True once a pager has taken over standard output. A write error on
// standard output then only means that the user has left the pager early.
bool PagerStarted();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_ROOT_H_
