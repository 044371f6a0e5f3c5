#ifndef SEDGEWAY_CLI_COMMANDS_ROOT_H_
#define SEDGEWAY_CLI_COMMANDS_ROOT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "cli/run/session.h"
#include "platform/cmdline/command.h"
#include "platform/os/env.h"

namespace sedgeway {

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

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_COMMANDS_ROOT_H_
