#ifndef SEDGEWAY_CLI_RUN_SESSION_H_
#define SEDGEWAY_CLI_RUN_SESSION_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/os/env.h"
#include "services/config/config.h"

namespace sedgeway {

class RunContext;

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
// a layer above the commands (main adds `mcp`). It is built for the tree's
// run and resolves its own settings: the start-up hook only applies the
// error format for it.
using CommandFactory = std::function<std::unique_ptr<Command>(RunContext& run)>;

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_SESSION_H_
