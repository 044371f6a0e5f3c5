#ifndef SEDGEWAY_CLI_COMMANDS_ROOT_H_
#define SEDGEWAY_CLI_COMMANDS_ROOT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "cli/run/run_context.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The root command with every subcommand and option, each command's options
// in a record of its own, and the commands `extra` builds, all running in
// `run`, which must outlive the tree. Settings and the pager are resolved
// against the run's environment. Execute builds one for the program's run;
// the MCP server builds one for each tool call, and tests and fuzz targets
// their own to parse argument vectors, or to run commands in-process against
// a made-up world. With `settings`, the start-up hook starts from them (or
// fails with their error) instead of reading the file and the environment;
// the global options and the checks apply as always.
std::unique_ptr<Command> NewRootCommand(RunContext& run,
                                        const std::vector<CommandFactory>& extra = {},
                                        std::shared_ptr<const ResolvedSettings> settings = nullptr);

// Builds the command tree (with the `extra` commands) and runs the parser on
// `args` (the arguments after the program name) in `run`, with help, version
// and parser messages on the run's writers. Returns the parser's or the
// command's error unchanged, or none.
Error Execute(RunContext& run, const std::vector<std::string>& args,
              const std::vector<CommandFactory>& extra = {});

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_COMMANDS_ROOT_H_
