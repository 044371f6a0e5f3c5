/*
 * Holds a hand-written description of the query commands and turns it into JSON for the schema
 * command. Small helpers build single parameters, one function per target assembles them into a
 * CommandSchema, and SchemaTable collects the results in a map. SchemaOutput chooses between the
 * listing and one map entry and encodes it into a string, which the run operation then writes out.
 * Because names, defaults and value lists repeat what the commands register themselves, a changed
 * option has to be changed here as well.
 */
#include "cli/schema.h"

#include <utility>

#include "app/version.h"
#include "cli/exit.h"
#include "platform/format/text.h"
#include "platform/io/output.h"

namespace sedgeway {

namespace {

// An empty list comes out as an empty array; callers that want the member left out test for
// emptiness before they write its key.
void WriteStrings(JsonWriter& w, const std::vector<std::string>& items) {
  w.BeginArray();
  for (const std::string& s : items) w.String(s);
  w.EndArray();
}

// T needs a const WriteJson(JsonWriter&), as ParamSchema and CommandSummary have.
template <typename T>
void WriteRecords(JsonWriter& w, const std::vector<T>& items) {
  w.BeginArray();
  for (const T& item : items) item.WriteJson(w);
  w.EndArray();
}

// Callers spell out the type of a number or text default, as in int64_t{10} or std::string("csv"),
// so that the variant surely holds the alternative WriteJson tests for. A bare literal would leave
// that choice to the variant's converting constructor.
ParamSchema Param(std::string name, std::string type, bool required, ParamSchema::Default def,
                  std::vector<std::string> enum_values, std::string description) {
  ParamSchema p;
  p.name = std::move(name);
  p.type = std::move(type);
  p.required = required;
  p.default_value = std::move(def);
  p.enum_values = std::move(enum_values);
  p.description = std::move(description);
  return p;
}

// Value-initialized, so it holds std::monostate, the first alternative, for which WriteJson writes
// no "default" member.
const ParamSchema::Default kNone{};

// Only facet-query passes true; the other targets that use this helper let the filter be absent.
ParamSchema Filter(bool required) {
  return Param("filter", "string", required, kNone, {}, "Log filter expression");
}

// "mode" lists its values but has no default, so its JSON has an "enum" and no "default". "all"
// defaults to false, which is a real default and is written.
CommandSchema QuerySchema() {
  CommandSchema s;
  s.command = "query";
  s.args = {Filter(false)};
  s.flags = {
      Param("start", "string", false, kNone, {}, "Start time (e.g., 1h, 24h, 7d, 2024-01-15)"),
      Param("end", "string", false, kNone, {}, "End time (e.g., NOW, 1h, 2024-01-15 14:30)"),
      Param("count", "integer", false, int64_t{10}, {}, "Number of log records (1-5000)"),
      Param("mode", "string", false, kNone, {"head", "tail"}, "Display mode"),
      Param("columns", "string", false, kNone, {}, "Comma-separated list of columns"),
      Param("output", "string", false, std::string("multiline"),
            {"multiline", "singleline", "compact", "csv", "json", "json-pretty", "messageonly"},
            "Output format"),
      Param("fields", "string", false, kNone, {},
            "Comma-separated fields to include in JSON output (e.g., "
            "timestamp,message,severity)"),
      Param("all", "boolean", false, false, {},
            "Fetch every page of the time range, following continuation tokens (--count is the "
            "page size)"),
      Param("max-events", "integer", false, kNone, {},
            "With --all: stop after this many events (at least 1; no limit when absent)"),
      Param("cursor", "string", false, kNone, {},
            "With --all: file that keeps the continuation token; a later run with the same file "
            "resumes where this one stopped"),
  };
  s.output_keys = {"timestamp", "severity", "message", "thread", "attributes"};
  s.examples = {
      "sedgeway query 'severity=\"error\"' --start 1h --count 100 --output json",
      "sedgeway query '\"req-abc123\"' --start 24h --end NOW --output json --fields "
      "timestamp,message",
      "sedgeway query 'severity=\"error\"' --start 24h --all --count 5000 --cursor errors.cursor "
      "--output csv",
  };
  return s;
}

// Shared by the four aggregate targets, so a format added here shows up in all four descriptions
// and each of those commands has to accept it.
ParamSchema AggregateOutput() {
  return Param("output", "string", false, std::string("csv"), {"csv", "json", "json-pretty"},
               "Output format");
}

ParamSchema RequiredStart() {
  return Param("start", "string", true, kNone, {}, "Start time (required)");
}

ParamSchema End() { return Param("end", "string", false, kNone, {}, "End time"); }

ParamSchema Buckets() {
  return Param("buckets", "integer", false, int64_t{1}, {}, "Number of time buckets (1-5000)");
}

// output_keys stays empty here, which leaves that member out of the JSON for this target.
CommandSchema PowerQuerySchema() {
  CommandSchema s;
  s.command = "power-query";
  s.args = {Param("query", "string", true, kNone, {}, "PowerQuery expression")};
  s.flags = {RequiredStart(), End(), AggregateOutput()};
  s.examples = {
      "sedgeway power-query 'severity=\"error\" | group count by serverHost' --start 1h "
      "--output json",
  };
  return s;
}

CommandSchema NumericQuerySchema() {
  CommandSchema s;
  s.command = "numeric-query";
  s.args = {Filter(false)};
  s.flags = {
      Param("function", "string", false, kNone, {},
            "Function to compute (e.g., count, mean, min, max)"),
      RequiredStart(),
      End(),
      Buckets(),
      AggregateOutput(),
  };
  s.output_keys = {"values"};
  s.examples = {
      "sedgeway numeric-query 'severity=\"error\"' --function count --start 24h --buckets 24 "
      "--output json",
  };
  return s;
}

// The order of args is the order on the command line: the filter first, then the field, as in the
// example with '*' and uriPath.
CommandSchema FacetQuerySchema() {
  CommandSchema s;
  s.command = "facet-query";
  s.args = {Filter(true), Param("field", "string", true, kNone, {}, "Field name to facet on")};
  s.flags = {
      RequiredStart(),
      End(),
      Param("count", "integer", false, int64_t{100}, {}, "Number of distinct values (1-1000)"),
      AggregateOutput(),
  };
  s.output_keys = {"value", "count"};
  s.examples = {"sedgeway facet-query '*' uriPath --start 24h --count 20 --output json"};
  return s;
}

CommandSchema TimeseriesQuerySchema() {
  CommandSchema s;
  s.command = "timeseries-query";
  s.args = {Filter(false)};
  s.flags = {
      Param("function", "string", false, kNone, {}, "Function to compute"),
      RequiredStart(),
      End(),
      Buckets(),
      AggregateOutput(),
      Param("only-use-summaries", "boolean", false, false, {}, "Only query summaries"),
      Param("no-create-summaries", "boolean", false, false, {}, "Don't create summaries"),
  };
  s.output_keys = {"values"};
  s.examples = {
      "sedgeway timeseries-query 'severity=\"error\"' --function count --start 24h --buckets 24 "
      "--output json",
  };
  return s;
}

CommandSchema TailSchema() {
  CommandSchema s;
  s.command = "tail";
  s.args = {Filter(false)};
  s.flags = {
      Param("lines", "integer", false, int64_t{10}, {}, "Number of previous lines to show (-n)"),
      Param("output", "string", false, std::string("messageonly"),
            {"messageonly", "multiline", "singleline", "compact", "json"}, "Output format"),
      Param("cursor", "string", false, kNone, {},
            "File that keeps the continuation token; a later run with the same file resumes "
            "where this one stopped"),
  };
  s.output_keys = {"timestamp", "severity", "message", "thread", "attributes"};
  s.examples = {"sedgeway tail 'severity=\"error\"' --lines 50 --output json"};
  return s;
}

// Sets no args, output keys or examples, so the JSON holds just "command", "read_only" and
// "flags".
CommandSchema GlobalSchema() {
  CommandSchema s;
  s.command = "global";
  s.flags = GlobalFlags();
  return s;
}

// Encodes a record, or a list of records, followed by a line feed.
template <typename T>
std::string Encode(const T& value, bool pretty) {
  // The writer appends to this string through a pointer, so the string is declared first and
  // outlives it. The line feed is added once the value is complete and so stays outside the JSON.
  std::string text;
  JsonWriter w(&text, pretty);
  value.WriteJson(w);
  text.push_back('\n');
  return text;
}

// Overload resolution prefers this more specialized template for vectors; the general one would
// not compile for them, as a vector has no WriteJson.
template <typename T>
std::string Encode(const std::vector<T>& items, bool pretty) {
  std::string text;
  JsonWriter w(&text, pretty);
  WriteRecords(w, items);
  text.push_back('\n');
  return text;
}

}  // namespace

// Members appear in the order of these calls. Buckets(), for example, gives name "buckets", type
// "integer", required false, default 1 and the description, with no "enum" because its value list
// is empty.
void ParamSchema::WriteJson(JsonWriter& w) const {
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("type");
  w.String(type);
  w.Key("required");
  w.Bool(required);
  // std::get_if gives null unless that alternative is held, so at most one branch runs and
  // std::monostate passes through all three. The test is on the type and not the value: a default
  // of false or 0 is still written.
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

// "flags" is written even when the list is empty, so a reader can count on it; args, output_keys
// and examples appear only when they have entries.
void CommandSchema::WriteJson(JsonWriter& w) const {
  w.BeginObject();
  w.Key("command");
  w.String(command);
  w.Key("read_only");
  w.Bool(read_only);
  if (!args.empty()) {
    w.Key("args");
    WriteRecords(w, args);
  }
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

// The target's name is under "name" here but under "command" in a full schema, so readers of the
// two forms need different keys.
void CommandSummary::WriteJson(JsonWriter& w) const {
  w.BeginObject();
  w.Key("name");
  w.String(name);
  w.Key("description");
  w.String(description);
  w.EndObject();
}

std::vector<ParamSchema> GlobalFlags() {
  return {
      Param("token", "string", false, kNone, {}, "API token (or scalyr_readlog_token env var)"),
      Param("server", "string", false, std::string(kDefaultServer), {},
            "Scalyr server URL (or scalyr_server env var)"),
      Param("verbose", "boolean", false, false, {}, "Enable verbose output"),
      Param("priority", "string", false, std::string("high"), {"high", "low"},
            "Query priority; use 'low' for heavy or background queries"),
      Param("log-level", "string", false, std::string("info"), {"debug", "info", "warn", "error"},
            "Log level"),
      Param("timeout", "string", false, std::string("30s"), {}, "Request timeout (e.g., 30s, 2m)"),
      Param("error-format", "string", false, std::string("text"), {"text", "json"},
            "Error output format"),
      Param("pager", "boolean", false, false, {},
            "Pipe output through $PAGER (default 'less -RF') when stdout is a terminal"),
  };
}

// Has to name the same targets as SchemaTable. A name found only here would be listed and offered
// as valid yet rejected, and one found only in the table would work without being listed.
std::vector<CommandSummary> GetCommandList() {
  return {
      {"query", "Retrieve log data"},
      {"power-query", "Execute PowerQuery"},
      {"numeric-query", "Retrieve numeric/graph data"},
      {"facet-query", "Retrieve common values for a field"},
      {"timeseries-query", "Retrieve timeseries data"},
      {"tail", "Provide a live tail of a log"},
      {"global", "Flags shared by every command (schema target only, not a runnable command)"},
  };
}

// The initializer of a function-local static runs once, even with several threads calling. The map
// is deliberately never deleted, so references to it stay valid while other static objects are
// destroyed at exit.
const std::map<std::string, CommandSchema>& SchemaTable() {
  static const std::map<std::string, CommandSchema>* const table = [] {
    auto* t = new std::map<std::string, CommandSchema>;
    // Elements of a braced list are const, so the loop takes each by value to have a copy it can
    // move into the map.
    for (CommandSchema s :
         {QuerySchema(), PowerQuerySchema(), NumericQuerySchema(), FacetQuerySchema(),
          TimeseriesQuerySchema(), TailSchema(), GlobalSchema()}) {
      // The key is copied out before s is moved from. emplace keeps the first entry for a repeated
      // name, so two targets with the same command would silently lose the second.
      std::string name = s.command;
      t->emplace(std::move(name), std::move(s));
    }
    return t;
  }();
  return *table;
}

// Reads only args[0]; the command's limit of one argument keeps further ones from being ignored
// here.
Error SchemaOutput(const std::vector<std::string>& args, bool pretty, std::string* out) {
  if (args.empty()) {
    *out = Encode(GetCommandList(), pretty);
    return Error();
  }
  const auto& table = SchemaTable();
  auto it = table.find(args[0]);
  if (it == table.end()) {
    // Taken from the listing and not from the map, whose keys are sorted, so the message keeps the
    // listing's order: query, power-query and so on, ending with global.
    std::vector<std::string> names;
    for (const CommandSummary& c : GetCommandList()) names.push_back(c.name);
    return NewUsageError("unknown command: " + args[0],
                         Error::Plain("valid commands: " + Join(names, ", ")));
  }
  *out = Encode(it->second, pretty);
  return Error();
}

std::unique_ptr<Command> NewSchemaCommand() {
  auto cmd = std::make_unique<Command>(
      "schema [command]", "Print JSON schema for command inputs and outputs",
      "Prints JSON schema describing a command's parameters, types, defaults, valid values, and "
      "examples. With no arguments, lists all commands. Pass 'global' for the flags shared by "
      "every command.");
  // The option value lives as long as the process, like the command tree.
  static bool pretty = false;
  cmd->AddBoolFlag(&pretty, "pretty", "", false, "Pretty-print JSON output");
  cmd->SetArgs(ArgsRule::AtMost(1));
  // The lambda needs no capture because pretty is static. The output is built completely in text
  // before the write, so an unknown target puts no partial JSON on standard output.
  cmd->SetRun([](Command&, const std::vector<std::string>& args) {
    std::string text;
    if (Error err = SchemaOutput(args, pretty, &text)) HandleErrorAndExit(err);
    Stdout().Write(text);
  });
  return cmd;
}

}  // namespace sedgeway
