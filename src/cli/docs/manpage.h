#ifndef SEDGEWAY_CLI_DOCS_MANPAGE_H_
#define SEDGEWAY_CLI_DOCS_MANPAGE_H_

#include <string>

#include "platform/cmdline/command.h"

namespace sedgeway {

// The manual page sedgeway(1), in man(7) roff.
//
// Commands, use lines, descriptions and options come from the command tree
// under `root`, the same definitions that produce --help, so that the manual
// and the help never drift: one subsection per command (subcommands of
// subcommands included), each with its options exactly as its help lists
// them, and the options that every command inherits from the root under
// GLOBAL OPTIONS. The environment variables and the exit codes come from the
// tables of cli/reference.h; the sections about files and output are fixed
// text.
//
// `root` must be the complete tree, as CompleteCommandTree leaves it.
// `version` and `date` ("2025-01-15") go into the page's title line. The
// tree's -h/--help (and the root's -v/--version) options are added where
// they are still missing.
std::string ManPage(Command* root, const std::string& version, const std::string& date);

// Adds the parser's own "help" and "completion" commands to `root`, exactly
// as a run of the program does, without running any command: it asks the
// parser for the root's help and throws the text away.
void CompleteCommandTree(Command* root);

// `text` for use in a roff text line: backslashes and hyphens escaped, and a
// line that would start with "." or "'" made safe. Line breaks are kept.
std::string RoffEscape(const std::string& text);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_MANPAGE_H_
