#ifndef SEDGEWAY_PLATFORM_CMDLINE_BUILTIN_H_
#define SEDGEWAY_PLATFORM_CMDLINE_BUILTIN_H_

#include <memory>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The commands the parser adds to every program with subcommands.

// Finds the command that `args` name, starting at `root`: leading words that
// are subcommand names select the subcommand (option words and the values of
// options that take one are skipped). *rest receives `args` without the
// subcommand names. Fails (plain error) when the root has subcommands and the
// first positional word names none of them: "unknown command \"x\" for
// \"prog\"" followed by the "Did you mean this?" block when there are
// candidates. *found is set in both cases.
Error FindCommand(Command* root, const std::vector<std::string>& args, Command** found,
                  std::vector<std::string>* rest);

// "help [command]": prints the help of the named command.
std::unique_ptr<Command> NewHelpCommand(Command* root);

// "completion" with one subcommand per shell, each printing a script built
// from the command tree under `root`.
std::unique_ptr<Command> NewCompletionCommand(Command* root);

// The completion scripts themselves.
std::string BashCompletionScript(Command* root);
std::string ZshCompletionScript(Command* root, bool descriptions);
std::string FishCompletionScript(Command* root, bool descriptions);
std::string PowerShellCompletionScript(Command* root, bool descriptions);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CMDLINE_BUILTIN_H_
