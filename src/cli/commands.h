#ifndef SEDGEWAY_CLI_COMMANDS_H_
#define SEDGEWAY_CLI_COMMANDS_H_

#include <memory>

#include "platform/cmdline/command.h"

namespace sedgeway {

// The query commands, each with its options, argument rule and run operation.
// The option values live in process-wide variables owned by each command; a
// factory resets them to their defaults. The caller (the root command) owns
// the returned command. Run operations never return an error: they return
// normally (exit status 0) or end the process through HandleErrorAndExit.
std::unique_ptr<Command> NewQueryCommand();
std::unique_ptr<Command> NewPowerQueryCommand();
std::unique_ptr<Command> NewNumericQueryCommand();
std::unique_ptr<Command> NewFacetQueryCommand();
std::unique_ptr<Command> NewTimeseriesQueryCommand();
std::unique_ptr<Command> NewTailCommand();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_COMMANDS_H_
