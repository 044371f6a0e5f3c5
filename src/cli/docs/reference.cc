#include "cli/docs/reference.h"

#include "base/errors/error_kinds.h"
#include "base/format/text.h"
#include "cli/docs/manpage.h"
#include "services/config/config.h"

namespace sedgeway {

const std::vector<EnvironmentVariable>& EnvironmentVariables() {
  static const std::string kServerManual = R"(The server address, when
.B \-\-server
is not given; by default
.BR )" + std::string(kDefaultServer) + R"( .
It must start with \fBhttp://\fR or \fBhttps://\fR and carry no user name,
password, query or fragment.
)";
  static const std::vector<EnvironmentVariable> kVariables = {
      {SettingVariables("token"), R"(The API token, when
.B \-\-token
is not given.
.B SCALYR_TOKEN
is preferred when both are set.
)"},
      {SettingVariables("server"), kServerManual},
      {{"SCALYR_PRIORITY", "SCALYR_LOG_LEVEL", "scalyr_log_level", "SCALYR_VERBOSE"},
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
      {{"PAGER"}, R"(The pager for
.BR \-\-pager ,
split into words at blanks (no quoting); default
.BR "less \-RF" .
)"},
      {{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"},
       R"(The proxy for https and http server addresses; a value without a scheme is
taken as \fBhttp://\fIhost\fB:\fIport\fR.
Requests to localhost and loopback addresses never use a proxy.
)"},
      {{"NO_PROXY", "no_proxy"},
       R"(Comma\-separated exceptions: \fB*\fR, IP addresses, CIDR ranges, host names
(with their subdomains) and \fB.\fIdomain\fR (subdomains only), each
optionally with \fB:\fIport\fR.
)"},
      {{"SSL_CERT_FILE", "SSL_CERT_DIR"},
       R"(A file or a directory of PEM certificates of the certificate authorities to
trust for HTTPS (the server and an HTTPS proxy) instead of the system's.
)"},
      {{"COLUMNS"}, R"(The width of charts and tables (\fB\-\-output chart\fR and
\fBtable\fR); without it, the terminal's width, else 80; never under 40.
)"},
      {{"LC_ALL", "LC_CTYPE", "LANG"},
       R"(The first of these that is set and not empty names the locale; when that is
not UTF\-8, charts and tables draw with ASCII characters.
)"},
      {{"NO_COLOR"}, R"(Set and not empty, charts and tables use no colour.
)"},
      {{"TERM"}, R"(When \fBdumb\fR, charts and tables use no colour.
)"},
  };
  return kVariables;
}

const std::vector<ExitCode>& ExitCodes() {
  static const std::vector<ExitCode> kCodes = {
      {0, "Success", "Success.\n", ""},
      {1, "General, API or parse error", "A general error: ",
       R"(, and every error of the command
line itself (an unknown command or option, a wrong number of arguments, a
missing required option).
)"},
      {2, "Usage error (bad command syntax)", "", "\n"},
      {3, "Network error", "", "\n"},
      {4, "Authentication error (bad or missing token)", "", "\n"},
      {5, "Configuration error", "", "\n"},
      {6, "Validation error (bad input)", "", "\n"},
  };
  return kCodes;
}

std::vector<std::string_view> ExitCodeKinds(int code) {
  std::vector<std::string_view> kinds;
  for (const ErrorKindInfo& row : ErrorKinds()) {
    if (row.cause == ErrorCause::kAny && row.exit_code == code) kinds.push_back(row.kind);
  }
  return kinds;
}

std::string ExitCodeManual(const ExitCode& c) {
  std::string out(c.lead);
  const char* sep = "";
  for (const std::string_view kind : ExitCodeKinds(c.code)) {
    out += sep;
    out += FindErrorKind(kind)->manual;
    sep = ", ";
  }
  out += c.tail;
  return out;
}

std::string ErrorJSONExample() {
  const SedgewayError e = NewAuthError("API token is required");
  return SedgewayError(e.type(), e.message(), "...", Error(), e.GetExitCode()).ToJSON();
}

std::string ManualEnvironmentSection() {
  std::string out = ".SH ENVIRONMENT\n";
  for (const EnvironmentVariable& v : EnvironmentVariables()) {
    std::vector<std::string> names;
    for (const std::string& name : v.names) names.push_back(RoffEscape(name));
    // Several names alternate bold names with the roman separators.
    out += ".TP\n" + (names.size() == 1 ? ".B " + names[0] : ".BR " + Join(names, " \", \" "));
    out += "\n";
    out += v.manual;
  }
  return out;
}

std::string ManualExitStatusEntries() {
  std::string out;
  for (const ExitCode& c : ExitCodes()) {
    out += ".TP\n.B " + std::to_string(c.code) + "\n";
    out += ExitCodeManual(c);
  }
  return out;
}

std::string ExitCodeMarkdownTable() {
  std::string out = "| Code | Meaning |\n|------|---------|\n";
  for (const ExitCode& c : ExitCodes()) {
    out += "| " + std::to_string(c.code) + " | " + std::string(c.summary) + " |\n";
  }
  return out;
}

}  // namespace sedgeway
