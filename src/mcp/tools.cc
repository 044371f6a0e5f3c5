#include "mcp/tools.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "base/json/writer.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "cli/docs/schema.h"

namespace sedgeway {

namespace {

// One argument: a positional word (`opt` null) or an option, as `schema`
// describes it, with what the option table tells agents besides (the range
// of an integer) or otherwise (the tool's own description).
void WriteProperty(JSONWriter& w, const std::string& name, const ParamSchema& p,
                   const OptionSpec* opt) {
  w.Key(name);
  w.BeginObject();
  w.Key("type");
  w.String(p.type);
  const std::string& description =
      opt != nullptr && !opt->tool_help.empty() ? opt->tool_help : p.description;
  if (!description.empty()) {
    w.Key("description");
    w.String(description);
  }
  if (opt != nullptr && opt->range && p.type == "integer") {
    w.Key("minimum");
    w.Int(opt->range->minimum);
    w.Key("maximum");
    w.Int(opt->range->maximum);
  }
  if (const auto* i = std::get_if<int64_t>(&p.default_value)) {
    w.Key("default");
    w.Int(*i);
  } else if (const auto* s = std::get_if<std::string>(&p.default_value)) {
    w.Key("default");
    w.String(*s);
  } else if (const auto* b = std::get_if<bool>(&p.default_value)) {
    w.Key("default");
    w.Bool(*b);
  }
  if (!p.enum_values.empty()) {
    w.Key("enum");
    w.BeginArray();
    for (const std::string& v : p.enum_values) w.String(v);
    w.EndArray();
  }
  w.EndObject();
}

// The tool's name: the command's with '_' for '-'.
std::string ToolName(const std::string& command) {
  std::string name = command;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

Tool BuildTool(const CommandText& text, const CommandSchema& schema) {
  Tool tool{ToolName(schema.command),
            schema.command,
            std::string(text.tool_title),
            std::string(text.tool_description),
            {},
            ""};
  std::vector<std::string> required;
  JSONWriter w(&tool.input_schema, /*indent=*/false);
  w.BeginObject();
  w.Key("type");
  w.String("object");
  w.Key("properties");
  w.BeginObject();
  for (const ParamSchema& p : schema.args) {
    tool.params.push_back({p.name, "", p.type, p.required});
    if (p.required) required.push_back(p.name);
    WriteProperty(w, p.name, p, nullptr);
  }
  for (const ParamSchema& p : schema.flags) {
    const OptionSpec* opt = FindOption(schema.command, p.name);
    if (opt == nullptr || opt->argument.empty()) continue;
    tool.params.push_back({opt->argument, p.name, p.type, p.required});
    if (p.required) required.push_back(opt->argument);
    WriteProperty(w, opt->argument, p, opt);
  }
  w.EndObject();
  if (!required.empty()) {
    w.Key("required");
    w.BeginArray();
    for (const std::string& name : required) w.String(name);
    w.EndArray();
  }
  w.Key("additionalProperties");
  w.Bool(false);
  w.EndObject();
  return tool;
}

const char* JSONTypeName(simdjson::dom::element_type type) {
  switch (type) {
    case simdjson::dom::element_type::ARRAY:
      return "an array";
    case simdjson::dom::element_type::OBJECT:
      return "an object";
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
      return "an integer";
    case simdjson::dom::element_type::DOUBLE:
      return "a number";
    case simdjson::dom::element_type::STRING:
      return "a string";
    case simdjson::dom::element_type::BOOL:
      return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

// The value of argument `p` as the command line writes it.
Error ArgumentText(const ToolParam& p, simdjson::dom::element value, std::string* text) {
  const simdjson::dom::element_type type = value.type();
  bool ok = false;
  if (p.type == "string" && type == simdjson::dom::element_type::STRING) {
    *text = std::string(value.get_string().value_unsafe());
    ok = true;
  } else if (p.type == "boolean" && type == simdjson::dom::element_type::BOOL) {
    *text = value.get_bool().value_unsafe() ? "true" : "false";
    ok = true;
  } else if (p.type == "integer" && type == simdjson::dom::element_type::INT64) {
    *text = std::to_string(value.get_int64().value_unsafe());
    ok = true;
  }
  if (ok) return Error();
  // A number no 64-bit integer holds: beyond int64 as an integer, or as a
  // double (where the server puts numbers beyond any 64-bit type).
  bool out_of_range = type == simdjson::dom::element_type::UINT64;
  if (type == simdjson::dom::element_type::DOUBLE) {
    out_of_range = std::fabs(value.get_double().value_unsafe()) >= 0x1p63;
  }
  if (p.type == "integer" && out_of_range) {
    return NewUsageError("argument \"" + p.name + "\" is out of range");
  }
  return NewUsageError("argument \"" + p.name + "\" must be " +
                       (p.type == "integer" ? "an integer" : "a " + p.type) + ", not " +
                       JSONTypeName(type));
}

}  // namespace

std::vector<Tool> ToolTable(const Command& root) {
  const std::map<std::string, CommandSchema> table = SchemaTable(root);
  std::vector<Tool> tools;
  for (const CommandText& text : QueryCommandTexts()) {
    if (text.tool_title.empty()) continue;
    const auto it = table.find(text.Name());
    if (it != table.end()) tools.push_back(BuildTool(text, it->second));
  }
  return tools;
}

Error ToolCommandLine(const Tool& tool, const simdjson::dom::element* args,
                      std::vector<std::string>* argv) {
  std::map<std::string, std::string> given;  // by argument name
  if (args != nullptr && args->type() == simdjson::dom::element_type::OBJECT) {
    const simdjson::dom::object object = args->get_object().value_unsafe();
    for (const auto [key, value] : object) {
      const ToolParam* param = nullptr;
      for (const ToolParam& p : tool.params) {
        if (p.name == key) param = &p;
      }
      if (param == nullptr) {
        return NewUsageError("unknown argument \"" + std::string(key) + "\" for tool " + tool.name);
      }
      if (value.is_null()) continue;
      std::string text;
      if (Error err = ArgumentText(*param, value, &text)) return err;
      // The command checks its own limits; this one is the tool's.
      if (param->flag == "max-events") {
        const int64_t n = value.get_int64().value_unsafe();
        if (n < 1 || n > kMaxToolEvents) {
          return NewValidationError(
              "max_events must be from 1 to " + std::to_string(kMaxToolEvents),
              Error::Plain("provided max_events: " + text));
        }
      }
      given[param->name] = std::move(text);
    }
  } else if (args != nullptr && !args->is_null()) {
    return NewUsageError("the arguments of tool " + tool.name + " must be an object, not " +
                         JSONTypeName(args->type()));
  }

  // The command's parser would name a missing option as a person types it
  // ("--start"), in a plain error; the agent knows the argument.
  for (const ToolParam& p : tool.params) {
    if (p.required && given.count(p.name) == 0) {
      return NewUsageError("missing required argument \"" + p.name + "\" for tool " + tool.name);
    }
  }

  // Pages from the end of a range go back to its start; without one, the
  // pages would follow the live log for ever. The command's own refusal
  // speaks of --all and of the tail command, which an agent has not got.
  if (given.count("max_events") != 0 && given.count("start") == 0) {
    if (const auto mode = given.find("mode"); mode != given.end() && mode->second == "tail") {
      return SedgewayError(
          std::string(kUsageError),
          "max_events with mode \"tail\" needs \"start\": it pages back from the end of the "
          "range to its start",
          "Give start (such as 1h), or leave out max_events for one page of the newest events "
          "(count of them); to follow the log as it grows, call query again with mode \"tail\" "
          "and the continuationToken of the last answer as continuation_token",
          Error(), 2);
    }
  }

  argv->assign({tool.command, "--output=json"});
  std::vector<std::string> words;
  bool words_end = false;
  for (const ToolParam& p : tool.params) {
    const auto it = given.find(p.name);
    if (p.flag.empty()) {
      // A word can only be given when every word before it is.
      words_end = words_end || it == given.end();
      if (!words_end) words.push_back(it->second);
    } else if (it != given.end()) {
      // Several pages are what --all fetches.
      if (p.flag == "max-events") argv->push_back("--all");
      argv->push_back("--" + p.flag + "=" + it->second);
    }
  }
  argv->push_back("--");
  argv->insert(argv->end(), words.begin(), words.end());
  return Error();
}

}  // namespace sedgeway
