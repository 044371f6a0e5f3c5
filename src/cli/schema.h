#ifndef SEDGEWAY_CLI_SCHEMA_H_
#define SEDGEWAY_CLI_SCHEMA_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/json/writer.h"

namespace sedgeway {

// The machine-readable description of the query commands that `schema`
// prints. Fixed data: it is not derived from the command definitions.

// One positional argument or option.
struct ParamSchema {
  // No default (the member is left out), or an integer, a text or a boolean.
  using Default = std::variant<std::monostate, int64_t, std::string, bool>;

  std::string name;
  std::string type;  // "string", "integer" or "boolean"
  bool required = false;
  Default default_value;
  std::vector<std::string> enum_values;  // left out when empty
  std::string description;

  void WriteJson(JsonWriter& w) const;
};

// One schema target.
struct CommandSchema {
  std::string command;
  bool read_only = true;
  std::vector<ParamSchema> args;  // left out when empty
  std::vector<ParamSchema> flags;
  std::vector<std::string> output_keys;  // left out when empty
  std::vector<std::string> examples;     // left out when empty

  void WriteJson(JsonWriter& w) const;
};

// One line of the target listing.
struct CommandSummary {
  std::string name;
  std::string description;

  void WriteJson(JsonWriter& w) const;
};

// The seven targets (the six query commands and "global"), keyed by name.
// Built on first use, read-only afterwards.
const std::map<std::string, CommandSchema>& SchemaTable();

// The listing, in its fixed order, "global" last.
std::vector<CommandSummary> GetCommandList();

// The options shared by every command (the "global" target's flags).
std::vector<ParamSchema> GlobalFlags();

// What `schema [target]` prints: the listing with no target, else the
// target's schema, as JSON (indented when `pretty`) ending with a line feed.
// An unknown target (names compare case-sensitively) gives USAGE_ERROR
// "unknown command: <target>" whose cause lists the valid names, and leaves
// *out untouched.
Error SchemaOutput(const std::vector<std::string>& args, bool pretty, std::string* out);

// The `schema` command; its run operation writes SchemaOutput to standard
// output or returns its error.
std::unique_ptr<Command> NewSchemaCommand();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_SCHEMA_H_
