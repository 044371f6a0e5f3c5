#ifndef SEDGEWAY_CLI_DOCS_REFERENCE_H_
#define SEDGEWAY_CLI_DOCS_REFERENCE_H_

#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// The environment variables and exit codes that the program documents, one
// table each. The manual page, the agent context document and the option help
// texts are written from these tables, so that adding a variable or a code is
// one edit here.

// One entry of the manual's ENVIRONMENT section: variables read for the same
// purpose.
struct EnvironmentVariable {
  // The spellings, preferred first. For a setting of the configuration the
  // service's own lower-case spelling comes last; the help texts and the
  // agent document name that one.
  std::vector<std::string_view> names;
  // The global option that the variable stands in for ("token"), or empty.
  std::string_view option;
  // What the variable does, as the manual page's roff paragraph (ending with
  // a line feed).
  std::string_view manual;
};

// Every variable the program reads, in the manual's order.
const std::vector<EnvironmentVariable>& EnvironmentVariables();

// The lower-case variable that stands in for global option `option`
// ("scalyr_readlog_token" for "token"), or empty when none does.
std::string_view EnvironmentName(std::string_view option);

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
