#ifndef SEDGEWAY_CLI_DOCS_COMMAND_TEXT_H_
#define SEDGEWAY_CLI_DOCS_COMMAND_TEXT_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cmdline/command.h"

namespace sedgeway {

// Everything a command says about itself, in each wording a reader of the
// program meets: the command is built from its record (use line and help
// texts), and `schema`, `context` and the MCP tools read the rest here. Where
// two places word one fact differently, both wordings stand side by side.
struct CommandText {
  std::string_view use;         // "query [filter]"; its first word is the name
  std::string_view short_desc;  // --help, and the root's list of commands
  std::string_view long_desc;   // --help and the manual page
  // The `schema` listing, when it words the command otherwise than
  // short_desc.
  std::string_view schema_description;
  // The agent document's table of commands: the description, when it words
  // the command otherwise than the schema, and the "Required args" cell, when
  // it is not what the use line and the argument rule give.
  std::string_view context_description;
  std::string_view context_args;
  std::vector<std::string> output_keys;  // the members of each answer record
  std::vector<std::string> examples;     // complete command lines
  // The MCP tool that runs the command; no tool when the title is empty.
  std::string_view tool_title;
  std::string_view tool_description;

  std::string Name() const;
  std::string_view SchemaDescription() const;
  std::string_view ContextDescription() const;
};

// The query commands, in the order the root registers them.
const std::vector<CommandText>& QueryCommandTexts();

// The query command called `name`; the program has each of them.
const CommandText& QueryCommandText(std::string_view name);

// A command with the use line and help texts of `text`, and nothing else yet.
std::unique_ptr<Command> NewCommandFrom(const CommandText& text);

// The self-describing commands.
const CommandText& AgentDocCommandText();
const CommandText& SchemaCommandText();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_COMMAND_TEXT_H_
