#ifndef SEDGEWAY_CLI_DOCS_SCHEMA_H_
#define SEDGEWAY_CLI_DOCS_SCHEMA_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/errors/error.h"
#include "base/json/writer.h"
#include "platform/cmdline/command.h"
#include "platform/io/output.h"

namespace sedgeway {

// The machine-readable description of the query commands that `schema`
// prints. The options (names, types, defaults, required marks, fixed values,
// order) and the positional arguments (names, required marks) are read from
// the command tree; the targets, their descriptions, output keys and examples
// from the command catalog (cli/docs/command_text.h); the notes in schema.cc
// add argument descriptions and the schema's own wording where it differs
// from the option's help text.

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

  void WriteJSON(JSONWriter& w) const;
};

// One schema target.
struct CommandSchema {
  std::string command;
  bool read_only = true;
  std::vector<ParamSchema> args;  // left out when empty
  std::vector<ParamSchema> flags;
  std::vector<std::string> output_keys;  // left out when empty
  std::vector<std::string> examples;     // left out when empty

  void WriteJSON(JSONWriter& w) const;
};

// One line of the target listing.
struct CommandSummary {
  std::string name;
  std::string description;

  void WriteJSON(JSONWriter& w) const;
};

// The seven targets (the six query commands and "global", which holds the
// options that the root hands down), keyed by name, built from the command
// tree under `root`.
std::map<std::string, CommandSchema> SchemaTable(const Command& root);

// Where the schema words an option of a target differently from the tree:
// each member left empty keeps what the tree gives.
struct SchemaFlagNote {
  std::string target;
  std::string flag;
  std::string description;
  std::vector<std::string> enum_values;
  std::string default_value;
};

// Every such note, by target.
const std::vector<SchemaFlagNote>& SchemaFlagNotes();

// The schema of one option as the tree defines it, before any note: its help
// text as description, its completion values as fixed values, and its
// default unless it is empty, zero or (for texts) absent.
ParamSchema FlagSchema(const Flag& flag);

// The listing, in its fixed order, "global" last.
std::vector<CommandSummary> GetCommandList();

// The schema of the `output` option of query command `command` (its values
// in the order the schema lists them), or an empty record when there is none.
ParamSchema OutputOption(const Command& root, const std::string& command);

// What `schema [target]` prints for the tree under `root`: the listing with no
// target, else the target's schema, as JSON (indented when `pretty`) ending
// with a line feed. An unknown target (names compare case-sensitively) gives
// USAGE_ERROR "unknown command: <target>" whose cause lists the valid names,
// and leaves *out untouched.
Error SchemaOutput(const Command& root, const std::vector<std::string>& args, bool pretty,
                   std::string* out);

// The `schema` command; its run operation writes SchemaOutput to `out` (the
// run's standard output, which must outlive the command) or returns its
// error.
std::unique_ptr<Command> NewSchemaCommand(Writer& out);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_SCHEMA_H_
