#ifndef SEDGEWAY_CLI_COMMANDS_COMMANDS_H_
#define SEDGEWAY_CLI_COMMANDS_COMMANDS_H_

#include <memory>
#include <vector>

#include "cli/commands/root.h"
#include "cli/run/run_context.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The query commands, each with its options (in a record the command owns),
// argument rule and run operation, reading the settings the root's start-up
// hook resolves into `session`, and running in `run`, which must outlive
// them. The caller (the root command) owns the returned commands. Run
// operations return their error; only main ends the process.
std::unique_ptr<Command> NewQueryCommand(RunContext& run, std::shared_ptr<const Session> session);
std::unique_ptr<Command> NewTailCommand(RunContext& run, std::shared_ptr<const Session> session);
// The commands that read one aggregate answer: power-query, numeric-query,
// facet-query and timeseries-query, in that order.
std::vector<std::unique_ptr<Command>> NewOneShotCommands(RunContext& run,
                                                         std::shared_ptr<const Session> session);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_COMMANDS_COMMANDS_H_
