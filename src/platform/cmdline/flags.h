#ifndef SEDGEWAY_PLATFORM_CMDLINE_FLAGS_H_
#define SEDGEWAY_PLATFORM_CMDLINE_FLAGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// Option parsing and option help lines, shared by the parts of the parser.

// The option called `name` (or with one-letter form `c`) in `flags`, or nullptr.
Flag* FlagByName(const std::vector<Flag*>& flags, std::string_view name);
Flag* FlagByShorthand(const std::vector<Flag*>& flags, char c);

// The name of a value type: "string", "bool", "int", "duration".
std::string_view TypeName(FlagType type);

// A switch needs no value word: "--verbose" alone means true.
inline bool IsSwitch(const Flag& f) { return f.type == FlagType::kBool; }

// Stores `value` in the option's target and marks it changed. Failure: a plain
// error "invalid argument \"v\" for \"-n, --name\" flag: <parse error>"; the
// target is then unchanged.
Error SetFlagValue(Flag* flag, const std::string& value);

// Parses `args` against `flags`: "--name value", "--name=value", "-n value",
// "-nvalue", "-n=value", grouped one-letter switches, "--" ending the options,
// and positional words anywhere, which are appended to *positional in order.
// Stops at the first failure and returns its plain error.
Error ParseFlagArgs(const std::vector<Flag*>& flags, const std::vector<std::string>& args,
                    std::vector<std::string>* positional);

// The aligned option lines of a help text, one per option in the given order,
// each ending with a line break.
std::string FlagUsages(const std::vector<const Flag*>& flags);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CMDLINE_FLAGS_H_
