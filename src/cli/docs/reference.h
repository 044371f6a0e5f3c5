#ifndef SEDGEWAY_CLI_DOCS_REFERENCE_H_
#define SEDGEWAY_CLI_DOCS_REFERENCE_H_

#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// The environment variables and exit codes that the program documents, one
// table each. The manual page and the agent context document are written
// from these tables, so that adding a variable or a code is one edit here.

// One entry of the manual's ENVIRONMENT section: variables read for the same
// purpose.
struct EnvironmentVariable {
  // The spellings, preferred first; those of a setting as the settings look
  // them up (SettingVariables).
  std::vector<std::string> names;
  // What the variable does, as the manual page's roff paragraph (ending with
  // a line feed).
  std::string_view manual;
};

// Every variable the program reads, in the manual's order.
const std::vector<EnvironmentVariable>& EnvironmentVariables();

// One exit status of the process.
struct ExitCode {
  int code;
  // The error kinds that end the process with this status.
  std::vector<std::string_view> kinds;
  // The meaning in a few words, as the agent document's table gives it.
  std::string_view summary;
  // The meaning as the manual page's roff paragraph (ending with a line feed).
  std::string_view manual;
};

// Every exit status, in increasing order.
const std::vector<ExitCode>& ExitCodes();

// The manual page's ENVIRONMENT section, heading included.
std::string ManualEnvironmentSection();

// The entries of the manual page's EXIT STATUS section, one tagged paragraph
// per code (the heading and the text after the entries are not included).
std::string ManualExitStatusEntries();

// The agent document's exit-code table in Markdown, header row included,
// each row ending with a line feed.
std::string ExitCodeMarkdownTable();

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_DOCS_REFERENCE_H_
