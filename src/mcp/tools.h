#ifndef SEDGEWAY_MCP_TOOLS_H_
#define SEDGEWAY_MCP_TOOLS_H_

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "cli/docs/options.h"
#include "platform/cmdline/command.h"

namespace sedgeway {

// The query commands offered to agents as MCP tools. Everything a tool takes
// is read from the same command tree as `schema`, so that the two agree
// option for option; which options it offers, under which argument names,
// with which ranges, from the option table (cli/docs/options.h); its title
// and description from the command catalog (cli/docs/command_text.h). `tail`
// is left out, since it never ends.

// One argument of a tool: a positional word of the command or one of its
// options, under the argument name of the option table.
struct ToolParam {
  std::string name;  // "max_events"
  std::string flag;  // "max-events"; empty for a positional word
  std::string type;  // "string", "integer" or "boolean"
  bool required = false;
};

struct Tool {
  std::string name;     // "power_query"
  std::string command;  // "power-query"
  std::string title;
  std::string description;
  std::vector<ToolParam> params;  // positional words first, in their order
  // The JSON Schema of the arguments (a compact JSON object): what `schema`
  // says of each, and the minimum and maximum that the command's checks
  // allow an integer.
  std::string input_schema;
};

// The five tools, built from the tree under `root` (the program's own).
std::vector<Tool> ToolTable(const Command& root);

// The command line (without the program name) that runs `tool` with the
// arguments `args` (a JSON object; null or nullptr for none): the command name,
// --output=json, one --name=value per argument given (--all before
// --max-events), then "--" and the
// positional words up to the first one not given. An argument the tool does
// not have, one of the wrong type, a number beyond 64 bits or a required one
// not given is a USAGE_ERROR naming it; null counts as not given. So is
// max_events with mode "tail" and no start, refused in the terms of the
// tools. The command's own parser and validators check the rest.
Error ToolCommandLine(const Tool& tool, const simdjson::dom::element* args,
                      std::vector<std::string>* argv);

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_TOOLS_H_
