#ifndef SEDGEWAY_CLI_DOCS_OPTIONS_H_
#define SEDGEWAY_CLI_DOCS_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/cmdline/command.h"

namespace sedgeway {

// The options of the program, global and each command's, declared once: the
// parser registers them from here (so --help, the manual page and the
// completion scripts show them), and `schema`, `context`, the MCP tools and
// the calls the MCP server runs read the same entries. Adding an option is
// one entry here plus the code that binds and uses its value.

// The range of an integer option that agents are told (the tools'
// inputSchema minimum and maximum).
struct OptionRange {
  int64_t minimum;
  int64_t maximum;
};

struct OptionSpec {
  std::string name;       // without dashes
  std::string shorthand;  // one letter or empty
  FlagType type = FlagType::kString;
  // The default as the parser writes it ("10", "30s", "false", "high"),
  // empty for a text without one.
  std::string default_value;
  // The help text of --help and the manual page (for --output, made from
  // the names the command lists: see FormatTarget).
  std::string help;
  bool required = false;
  // Parsed, but left out of help, completion, the manual and the schema.
  bool hidden = false;
  // The fixed values that completion offers and the schema lists.
  std::vector<std::string> values;

  // Where `schema` words the option otherwise than --help; empty keeps it.
  std::string schema_help;
  std::vector<std::string> schema_values;
  std::string schema_default;
  // Where the table of global options of `context` words it otherwise.
  std::string context_help;
  std::string context_default;

  // The key of the settings file that gives the option's setting, or empty;
  // the variables that give it come from the settings (SettingVariables).
  std::string setting;
  // Whether the texts of --help and `schema` name the variable that can
  // replace the option (the bound lower-case one, "scalyr_server").
  bool names_variable = false;

  // The argument of the command's MCP tool that gives the option; empty
  // when agents are not offered it. Not offered: the options that only
  // shape printed output (a tool always answers with the JSON record);
  // --cursor, which writes a file of the caller's choosing, where a tool
  // must stay read-only; --all, since a tool's answer is one message held
  // whole in memory (max_events fetches several pages, up to
  // kMaxToolEvents), and --parallel, which goes with --all.
  std::string argument;
  // The range the tool states, when it limits an integer option.
  std::optional<OptionRange> range;
  // What the tool says of the option where that differs from `schema`.
  std::string tool_help;
  // A global option given to `mcp` that each tool call's command line
  // repeats.
  bool passed_to_calls = false;
};

// The options that the root hands down to every command, in order.
const std::vector<OptionSpec>& GlobalOptions();

// The texts an option shows on each surface.
enum class OptionText { kHelp, kSchema, kContext };
std::string OptionDescription(const OptionSpec& opt, OptionText surface);

// The variable that the texts of an option with `names_variable` name.
std::string NamedVariable(const OptionSpec& opt);

// The options of query command or schema target `command` ("query"; "global"
// for GlobalOptions, "schema" for the schema command's own), in order; none
// for another name.
const std::vector<OptionSpec>& CommandOptions(std::string_view command);

// The entry of option `name` of `command` (as CommandOptions names it), or
// nullptr.
const OptionSpec* FindOption(std::string_view command, std::string_view name);

// The most events one call of the query tool fetches (its max_events): a
// tool's answer is held whole in memory.
inline constexpr int64_t kMaxToolEvents = 50000;

// The target of --output: its help text and fixed values are the names the
// command's row of the output table lists ("Output format: csv|json").
struct FormatTarget {
  std::string* target;
};

// Where the parser keeps an option's value: a member of the record of the
// command (or of the global options) that the run reads. The parser takes
// integers for a command's own options and durations for the root's.
using OptionTarget =
    std::variant<std::string*, bool*, int64_t*, std::chrono::nanoseconds*, FormatTarget>;
using OptionBindings = std::vector<std::pair<std::string_view, OptionTarget>>;

// Registers `specs` on `cmd` in their order, each storing into its target in
// `bindings` (by name), with its help text, default, marks and fixed values;
// handed down to the subcommands when `persistent`. An option without a
// binding is not registered.
void AddOptions(Command& cmd, const std::vector<OptionSpec>& specs, const OptionBindings& bindings,
                bool persistent);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_OPTIONS_H_
