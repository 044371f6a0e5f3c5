/*
 * Holds two constant tables, of environment variables and of exit codes, and turns them into text
 * for the documents. The tables are function-local statics, built on the first call and then
 * shared by reference, so views taken from them stay valid while the program runs. The three
 * writers at the end walk a table in its own order, so a row's place in the table is its place in
 * the document. Manual paragraphs are stored as finished roff and copied as they are, whereas the
 * variable names are escaped when written.
 */
#include "cli/docs/reference.h"

#include "base/errors/error.h"
#include "base/format/text.h"
#include "cli/docs/manpage.h"
#include "services/config/config.h"

namespace sedgeway {

// Within a row the order of the names matters: the preferred spelling stands first, and
// EnvironmentName takes the last one. A row that belongs to no option carries an empty option
// name.
const std::vector<EnvironmentVariable>& EnvironmentVariables() {
  // Kept in a static string because the default address is joined in at run time and the row's
  // manual text needs storage that outlives this call. It has to be declared before the table that
  // uses it.
  static const std::string kServerManual = R"(The server address, when
.B \-\-server
is not given; by default
.BR )" + std::string(kDefaultServer) + R"( .
It must start with \fBhttp://\fR or \fBhttps://\fR and carry no user name,
password, query or fragment.
)";
  static const std::vector<EnvironmentVariable> kVariables = {
      {{"SCALYR_TOKEN", "scalyr_readlog_token"}, "token", R"(The API token, when
.B \-\-token
is not given.
.B SCALYR_TOKEN
is preferred when both are set.
)"},
      {{"SCALYR_SERVER", "scalyr_server"}, "server", kServerManual},
      {{"SCALYR_PRIORITY", "SCALYR_LOG_LEVEL", "scalyr_log_level", "SCALYR_VERBOSE"},
       "",
       R"(Read like the other settings, but the defaults of
.B \-\-priority
and
.B \-\-log\-level
and the switch
.B \-\-verbose
take precedence: the priority and the log level from the environment apply
only when the option is given as an empty text (\fB\-\-priority ""\fR).
A value that cannot be read (\fBSCALYR_VERBOSE=maybe\fR) is a configuration
error.
)"},
      {{"PAGER"}, "", R"(The pager for
.BR \-\-pager ,
split into words at blanks (no quoting); default
.BR "less \-RF" .
)"},
      {{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"},
       "",
       R"(The proxy for https and http server addresses; a value without a scheme is
taken as \fBhttp://\fIhost\fB:\fIport\fR.
Requests to localhost and loopback addresses never use a proxy.
)"},
      {{"NO_PROXY", "no_proxy"},
       "",
       R"(Comma\-separated exceptions: \fB*\fR, IP addresses, CIDR ranges, host names
(with their subdomains) and \fB.\fIdomain\fR (subdomains only), each
optionally with \fB:\fIport\fR.
)"},
      {{"SSL_CERT_FILE", "SSL_CERT_DIR"},
       "",
       R"(A file or a directory of PEM certificates of the certificate authorities to
trust for HTTPS (the server and an HTTPS proxy) instead of the system's.
)"},
      {{"COLUMNS"}, "", R"(The width of charts and tables (\fB\-\-output chart\fR and
\fBtable\fR); without it, the terminal's width, else 80; never under 40.
)"},
      {{"LC_ALL", "LC_CTYPE", "LANG"},
       "",
       R"(The first of these that is set and not empty names the locale; when that is
not UTF\-8, charts and tables draw with ASCII characters.
)"},
      {{"NO_COLOR"}, "", R"(Set and not empty, charts and tables use no colour.
)"},
      {{"TERM"}, "", R"(When \fBdumb\fR, charts and tables use no colour.
)"},
  };
  return kVariables;
}

// Gives the last spelling in the option's row, so "token" yields "scalyr_readlog_token" and
// "server" yields "scalyr_server". An option without a row yields an empty view.
std::string_view EnvironmentName(std::string_view option) {
  for (const EnvironmentVariable& v : EnvironmentVariables()) {
    // Rows without an option hold an empty name, so without the first test an empty argument would
    // match the first of them and return "scalyr_verbose"-like text from an unrelated row.
    if (!option.empty() && v.option == option) return v.names.back();
  }
  return {};
}

// Rows stand in increasing order of code, and each error kind belongs to one row. Success has no
// kinds. Each manual paragraph ends with a line feed, which the writers below rely on.
const std::vector<ExitCode>& ExitCodes() {
  static const std::vector<ExitCode> kCodes = {
      {0, {}, "Success", "Success.\n"},
      {1,
       {kAPIError, kParseError, kContextError, kResourceError},
       "General, API or parse error",
       R"(A general error: the service refused the request (API_ERROR), an answer that
could not be read (PARSE_ERROR), a run cancelled by an interrupt or by
.B \-\-timeout
(CONTEXT_ERROR), a connection or thread the system could not give for want of
file descriptors or memory, or output or a cursor file it could not write, as
on a full disk (RESOURCE_ERROR), and every error of the command
line itself (an unknown command or option, a wrong number of arguments, a
missing required option).
)"},
      {2,
       {kUsageError},
       "Usage error (bad command syntax)",
       R"(A usage error (USAGE_ERROR), such as an unknown command given to
.BR schema .
)"},
      {3,
       {kNetworkError},
       "Network error",
       R"(A network error (NETWORK_ERROR): the server could not be reached, or kept
failing after the retries.
)"},
      {4,
       {kAuthError},
       "Authentication error (bad or missing token)",
       "An authentication error (AUTH_ERROR): no API token.\n"},
      {5,
       {kConfigError},
       "Configuration error",
       R"(A configuration error (CONFIG_ERROR): a setting that cannot be read, a bad
server address, or a server named by a settings file in the current directory
with a token from elsewhere.
)"},
      {6,
       {kValidationError},
       "Validation error (bad input)",
       R"(A validation error (VALIDATION_ERROR): an argument or option that fails its
checks, before anything is sent.
)"},
  };
  return kCodes;
}

std::string ManualEnvironmentSection() {
  std::string out = ".SH ENVIRONMENT\n";
  for (const EnvironmentVariable& v : EnvironmentVariables()) {
    std::vector<std::string> names;
    // Only the names are escaped here; the manual text already contains roff requests that
    // escaping would spoil.
    for (const std::string_view name : v.names) names.push_back(RoffEscape(std::string(name)));
    // Several names alternate bold names with the roman separators.
    out += ".TP\n" + (names.size() == 1 ? ".B " + names[0] : ".BR " + Join(names, " \", \" "));
    out += "\n";
    // The paragraph's own final line feed puts the next .TP at the start of a line, where roff
    // recognises a request.
    out += v.manual;
  }
  return out;
}

std::string ManualExitStatusEntries() {
  std::string out;
  for (const ExitCode& c : ExitCodes()) {
    out += ".TP\n.B " + std::to_string(c.code) + "\n";
    out += c.manual;
  }
  return out;
}

std::string ExitCodeMarkdownTable() {
  std::string out = "| Code | Meaning |\n|------|---------|\n";
  for (const ExitCode& c : ExitCodes()) {
    // The summary goes into the cell unescaped, so it must contain no vertical bar or line feed.
    // Code 3 gives "| 3 | Network error |".
    out += "| " + std::to_string(c.code) + " | " + std::string(c.summary) + " |\n";
  }
  return out;
}

}  // namespace sedgeway
