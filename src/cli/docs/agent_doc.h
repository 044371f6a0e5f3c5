#ifndef SEDGEWAY_CLI_DOCS_AGENT_DOC_H_
#define SEDGEWAY_CLI_DOCS_AGENT_DOC_H_

#include <memory>
#include <string>

#include "platform/cmdline/command.h"
#include "platform/io/output.h"

namespace sedgeway {

// The agent context document: a Markdown reference for automated callers
// (and people), UTF-8 with line-feed line ends, ending with a line feed. The
// commands, the global options, their environment variables, the output
// formats and the exit codes are written from the command tree under `root`,
// the command catalog (command_text.h) and the tables of cli/reference.h; the
// rest is fixed text.
std::string AgentDocument(const Command& root);

// The `context` command: writes the document unchanged to `out` (the run's
// standard output, which must outlive the command). It takes no arguments
// and needs no settings, token or network.
std::unique_ptr<Command> NewAgentDocCommand(Writer& out);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_AGENT_DOC_H_
