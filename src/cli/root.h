#ifndef SEDGEWAY_CLI_ROOT_H_
#define SEDGEWAY_CLI_ROOT_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "errors/error.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The root command with every subcommand and option, bound to the
// process-wide option variables (each registration resets its variable to the
// default). Execute builds it once; tests and fuzz targets build their own to
// parse argument vectors without the network.
std::unique_ptr<Command> NewRootCommand();

// Builds the command tree, installs the before-exit hook (stops the pager) and
// runs the parser on `args` (the arguments after the program name), with help
// and version on Stdout() and parser messages on Stderr(). Returns the
// parser's error unchanged, or none. Call once per process.
Error Execute(const std::vector<std::string>& args);

// State filled by the start-up hook, read by the query commands.
// The resolved settings (never null once a query command's run operation
// runs; an empty record before the hook has resolved them).
const Config& ResolvedConfig();
// The global --timeout value.
std::chrono::nanoseconds GlobalTimeout();

// True once a pager has taken over standard output. A write error on
// standard output then only means that the user has left the pager early.
bool PagerStarted();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_ROOT_H_
