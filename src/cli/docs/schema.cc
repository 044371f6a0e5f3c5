/*
 * Builds the JSON description of the query commands and the command that prints it. Targets gives
 * the catalog entries in listing order; SchemaTable joins each of them with the arguments and
 * options of the matching command in the tree, and FlagsOf lays the catalog's wording over what
 * FlagSchema reads from a flag. SchemaOutput chooses between the listing and one target and
 * encodes the result through the WriteJSON methods. The tables are built anew on each call, so the
 * result follows the tree it is given.
 */
#include "cli/docs/schema.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/format/integer.h"
#include "base/format/text.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "platform/io/output.h"
#include "services/config/config.h"
#include "services/validation/output_formats.h"

namespace sedgeway {

namespace {

void WriteStrings(JSONWriter& w, const std::vector<std::string>& items) {
  w.BeginArray();
  for (const std::string& s : items) w.String(s);
  w.EndArray();
}

// Needs an item type with a WriteJSON method; an empty list is written as an empty array.
template <typename T>
void WriteRecords(JSONWriter& w, const std::vector<T>& items) {
  w.BeginArray();
  for (const T& item : items) item.WriteJSON(w);
  w.EndArray();
}

// The targets in listing order: the query commands, then "global", which
// stands for the root's inherited options.
std::vector<const CommandText*> Targets() {
  // Allocated once and never deleted, so the pointer handed out stays valid until the process
  // ends.
  static const CommandText* const global = new CommandText{
      .use = "global",
      .short_desc = "Flags shared by every command (schema target only, not a runnable command)",
  };
  std::vector<const CommandText*> targets;
  // Pointers to the catalog's records are stored, not copies, so those records must stay in place
  // while the list is in use.
  for (const CommandText& text : QueryCommandTexts()) targets.push_back(&text);
  targets.push_back(global);
  return targets;
}

// Descriptions of the positional arguments, by the name the use line gives.
std::string ArgDescription(const std::string& name) {
  // The names must match the bracketed words of the use lines. Any other name gets an empty
  // description, which is still written to the JSON.
  if (name == "filter") return "Log filter expression";
  if (name == "query") return "PowerQuery expression";
  if (name == "field") return "Field name to facet on";
  return "";
}

// The positional arguments of the use line ("facet-query [filter] [field]");
// a command that takes exactly N arguments requires each of them.
std::vector<ParamSchema> ArgsOf(const Command& cmd) {
  // For "facet-query [filter] [field]" the first word has no brackets and is skipped, and the
  // other two become "filter" and "field" in that order. The order in the use line is therefore
  // the order in the schema.
  std::vector<ParamSchema> out;
  // One mark serves all arguments: a command that accepts a range of counts marks none of them as
  // required, even if its minimum is above zero.
  const bool required = cmd.Args().kind == ArgsRule::Kind::kExactly;
  for (const std::string_view word : Fields(cmd.Use())) {
    // The length is tested first so that front() and back() are not called on an empty word.
    if (word.size() < 2 || word.front() != '[' || word.back() != ']') continue;
    ParamSchema p;
    p.name = std::string(word.substr(1, word.size() - 2));
    p.type = "string";
    p.required = required;
    p.description = ArgDescription(p.name);
    out.push_back(std::move(p));
  }
  return out;
}

// Starts from the tree's own record and then applies the catalog's entry for this target and
// option. An option without an entry keeps the tree's record unchanged.
std::vector<ParamSchema> FlagsOf(const std::string& target, const std::vector<const Flag*>& flags) {
  std::vector<ParamSchema> out;
  for (const Flag* f : flags) {
    ParamSchema p = FlagSchema(*f);
    if (const OptionSpec* opt = FindOption(target, f->name)) {
      // The description is always taken from the entry, while the values and the default below
      // replace the tree's only when they are not empty.
      p.description = OptionDescription(*opt, OptionText::kSchema);
      if (!opt->schema_values.empty()) p.enum_values = opt->schema_values;
      // This default is stored as a text, so it appears quoted in the JSON even for an integer
      // option.
      if (!opt->schema_default.empty()) p.default_value = opt->schema_default;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// Searches direct subcommands only and returns a pointer into the tree, or null when no name
// matches.
const Command* FindSubcommand(const Command& root, const std::string& name) {
  for (const Command* c : root.Commands()) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

// Encodes a record, or a list of records, followed by a line feed.
template <typename T>
std::string Encode(const T& value, bool pretty) {
  std::string text;
  JSONWriter w(&text, pretty);
  value.WriteJSON(w);
  text.push_back('\n');
  return text;
}

// A vector has no WriteJSON of its own; being more specialised, this overload is chosen for lists
// over the general one above.
template <typename T>
std::string Encode(const std::vector<T>& items, bool pretty) {
  std::string text;
  JSONWriter w(&text, pretty);
  WriteRecords(w, items);
  text.push_back('\n');
  return text;
}

}  // namespace

void ParamSchema::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("type");
  w.String(type);
  w.Key("required");
  w.Bool(required);
  // The type held in the variant decides how the default is written. With no value held, none of
  // the branches applies and the key is left out; a boolean false is held as a value and does
  // appear as "default": false.
  if (const auto* i = std::get_if<int64_t>(&default_value)) {
    w.Key("default");
    w.Int(*i);
  } else if (const auto* s = std::get_if<std::string>(&default_value)) {
    w.Key("default");
    w.String(*s);
  } else if (const auto* b = std::get_if<bool>(&default_value)) {
    w.Key("default");
    w.Bool(*b);
  }
  if (!enum_values.empty()) {
    w.Key("enum");
    WriteStrings(w, enum_values);
  }
  w.Key("description");
  w.String(description);
  w.EndObject();
}

void CommandSchema::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  w.Key("command");
  w.String(command);
  w.Key("read_only");
  w.Bool(read_only);
  if (!args.empty()) {
    w.Key("args");
    WriteRecords(w, args);
  }
  // Written even when there are no options, as an empty array, unlike the optional lists around
  // it.
  w.Key("flags");
  WriteRecords(w, flags);
  if (!output_keys.empty()) {
    w.Key("output_keys");
    WriteStrings(w, output_keys);
  }
  if (!examples.empty()) {
    w.Key("examples");
    WriteStrings(w, examples);
  }
  w.EndObject();
}

void CommandSummary::WriteJSON(JSONWriter& w) const {
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("description");
  w.String(description);
  w.EndObject();
}

// Turns the flag's textual default into a typed one and drops defaults that say nothing: "0" for
// an integer, an empty string, and "0s" for a duration.
ParamSchema FlagSchema(const Flag& flag) {
  ParamSchema p;
  p.name = flag.name;
  p.required = flag.required;
  p.enum_values = flag.completion_values;
  p.description = flag.usage;
  switch (flag.type) {
    case FlagType::kBool:
      p.type = "boolean";
      // A switch keeps its default in every case, so one that is off shows false instead of
      // leaving the member out.
      p.default_value = flag.def_value == "true";
      break;
    case FlagType::kInt:
      p.type = "integer";
      // The text was written from an integer when the option was registered.
      if (const std::optional<int64_t> def = ParseInt64(flag.def_value); def && *def != 0) {
        p.default_value = *def;
      }
      break;
    case FlagType::kString:
      p.type = "string";
      if (!flag.def_value.empty()) p.default_value = flag.def_value;
      break;
    case FlagType::kDuration:
      // Given as its text ("30s").
      p.type = "string";
      // The test is on the text, so it relies on a zero duration being written exactly as "0s".
      if (flag.def_value != "0s") p.default_value = flag.def_value;
      break;
  }
  return p;
}

std::vector<CommandSummary> GetCommandList() {
  std::vector<CommandSummary> out;
  for (const CommandText* t : Targets()) {
    out.push_back({t->Name(), std::string(t->SchemaDescription())});
  }
  return out;
}

// The map sorts by name, so it serves for lookup; code that needs the listing order goes through
// Targets or GetCommandList. A target without a command in the tree still gets an entry, with no
// arguments or options.
std::map<std::string, CommandSchema> SchemaTable(const Command& root) {
  std::map<std::string, CommandSchema> table;
  for (const CommandText* t : Targets()) {
    CommandSchema s;
    s.command = t->Name();
    s.output_keys = t->output_keys;
    s.examples = t->examples;
    // Handled before the lookup because "global" has no command in the tree; its options are the
    // root's persistent ones.
    if (s.command == "global") {
      s.flags = FlagsOf(s.command, root.DefinedFlags(/*persistent=*/true));
    } else if (const Command* cmd = FindSubcommand(root, s.command)) {
      s.args = ArgsOf(*cmd);
      s.flags = FlagsOf(s.command, cmd->DefinedFlags(/*persistent=*/false));
    }
    table.emplace(s.command, std::move(s));
  }
  return table;
}

ParamSchema OutputOption(const Command& root, const std::string& command) {
  // Builds the whole table for one option, and returns a copy because the table ends with this
  // call. An unknown command or one without the option gives a record whose name is empty.
  const auto table = SchemaTable(root);
  const auto it = table.find(command);
  if (it != table.end()) {
    for (const ParamSchema& p : it->second.flags) {
      if (p.name == "output") return p;
    }
  }
  return ParamSchema();
}

// Looks only at the first argument; NewSchemaCommand limits the command line to one.
Error SchemaOutput(const Command& root, const std::vector<std::string>& args, bool pretty,
                   std::string* out) {
  if (args.empty()) {
    *out = Encode(GetCommandList(), pretty);
    return Error();
  }
  const auto table = SchemaTable(root);
  auto it = table.find(args[0]);
  if (it == table.end()) {
    std::vector<std::string> names;
    // Taken from the listing rather than from the table's keys, so the names appear in listing
    // order with "global" last.
    for (const CommandSummary& c : GetCommandList()) names.push_back(c.name);
    return NewUsageError("unknown command: " + args[0],
                         Error::Plain("valid commands: " + Join(names, ", ")));
  }
  *out = Encode(it->second, pretty);
  return Error();
}

std::unique_ptr<Command> NewSchemaCommand(Writer& out) {
  std::unique_ptr<Command> cmd = NewCommandFrom(SchemaCommandText());
  // The option belongs to this command: the run shares its record.
  auto pretty = std::make_shared<bool>(false);
  // AddOptions receives only a raw pointer to the value, so the command is given a share of the
  // record as well, besides the one the run operation captures.
  cmd->Keep(pretty);
  AddOptions(*cmd, CommandOptions("schema"), {{"pretty", pretty.get()}}, /*persistent=*/false);
  cmd->SetArgs(ArgsRule::AtMost(1));
  // The shared pointer is captured by value, but the writer by reference, so the writer must
  // outlive the command.
  cmd->SetRun([pretty, &out](Command& self, const std::vector<std::string>& args) {
    std::string text;
    // The text is completed before anything is written, so an unknown target returns its error
    // with no partial output.
    if (Error err = SchemaOutput(*self.Root(), args, *pretty, &text)) return err;
    out.Write(text);
    return Error();
  });
  return cmd;
}

}  // namespace sedgeway
