#ifndef SEDGEWAY_MCP_MCP_COMMAND_H_
#define SEDGEWAY_MCP_MCP_COMMAND_H_

#include <memory>

#include "platform/cmdline/command.h"
#include "platform/os/env.h"

namespace sedgeway {

// `sedgeway mcp`: serves the query commands as Model Context Protocol tools
// over standard input and output until the input ends (status 0) or SIGINT
// or SIGTERM arrives (the process ends by that signal, no call left
// running). Each call runs its command in-process on a fresh command tree,
// with the global options given to `mcp` and the settings read from `env`
// once, when the server starts; a missing token or a settings error fails
// each call, not the start.
std::unique_ptr<Command> NewMCPCommand(const Environment& env);

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_MCP_COMMAND_H_
