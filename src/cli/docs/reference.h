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

// One exit status of the process. The error kinds that end the process with
// it, and their clauses of its manual paragraph, come from the table of kinds
// (base/errors/error_kinds.h).
struct ExitCode {
  int code;
  // The meaning in a few words, as the agent document's table gives it.
  std::string_view summary;
  // The manual page's roff paragraph is `lead`, the clauses of the code's
  // kinds joined by ", ", then `tail` (which ends with a line feed).
  std::string_view lead;
  std::string_view tail;
};

// Every exit status, in increasing order.
const std::vector<ExitCode>& ExitCodes();

// The error kinds that end the process with status `code`, in the order of
// the table of kinds.
std::vector<std::string_view> ExitCodeKinds(int code);

// The manual page's paragraph for exit status `c` (ending with a line feed).
std::string ExitCodeManual(const ExitCode& c);

// The JSON error that the manual page and the agent document show as an
// example: what --error-format json writes without a token, the suggestion
// shortened to "...". One line, without a line feed.
std::string ErrorJSONExample();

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
