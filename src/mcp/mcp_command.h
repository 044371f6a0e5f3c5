#ifndef SEDGEWAY_MCP_MCP_COMMAND_H_
#define SEDGEWAY_MCP_MCP_COMMAND_H_

#include <memory>

#include "cli/run/run_context.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// `sedgeway mcp`: serves the query commands as Model Context Protocol tools
// over standard input and output until the input ends (status 0) or SIGINT
// or SIGTERM arrives (the process ends by that signal, no call left
// running). Each call runs its command in-process on a fresh command tree,
// in a run of its own (its output collected, no terminal, ended by the
// server), with the global options given to `mcp` and the settings read
// from the environment of `run` once, when the server starts; a missing
// token or a settings error fails each call, not the start. The protocol
// goes over the writers of `run`, which must outlive the command.
std::unique_ptr<Command> NewMCPCommand(RunContext& run);

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_MCP_COMMAND_H_
