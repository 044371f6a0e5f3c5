#include "base/errors/error_kinds.h"

#include "base/app/version.h"

namespace sedgeway {

const std::vector<ErrorKindInfo>& ErrorKinds() {
  using C = ErrorCause;
  static const std::vector<ErrorKindInfo> kKinds = {
      {kAPIError, C::kAny, 1,
       "Please check your query syntax and try again. Use --verbose for more details",
       "Check the query syntax and the tool's arguments, then call again",
       "the service refused the request (API_ERROR)"},
      {kParseError, C::kAny, 1, "Check the response format or try again later",
       "The service's answer could not be read; call again later",
       "an answer that\ncould not be read (PARSE_ERROR)"},
      // Neither an interrupt nor the deadline: a cancellation the program
      // cannot name.
      {kContextError, C::kAny, 1, "Operation was cancelled or timed out", "",
       "a run cancelled by an interrupt or by\n.B \\-\\-timeout\n(CONTEXT_ERROR)"},
      {kContextError, C::kInterrupt, 1, "Operation was cancelled by user (Ctrl+C)",
       "The call was cancelled", ""},
      {kContextError, C::kHangup, 1, "Operation was cancelled because its terminal closed (SIGHUP)",
       "", ""},
      {kContextError, C::kTermination, 1,
       "Operation was cancelled by a termination signal (SIGTERM)", "", ""},
      {kContextError, C::kTimeout, 1,
       "Operation timed out. Try increasing the timeout with --timeout flag",
       "The call timed out: narrow the time range or the filter, or give the server a "
       "longer --timeout in the args of its entry",
       ""},
      {kResourceError, C::kAny, 1,
       "Try again when fewer programs compete for the system's resources",
       "The system running the server ran short of threads, file descriptors or memory: call "
       "again later, with fewer calls at once or fewer events (a smaller max_events or count)",
       "a connection or thread the system could not give for want of\nfile descriptors or "
       "memory, or output or a cursor file it could not write, as\non a full disk "
       "(RESOURCE_ERROR)"},
      {kUsageError, C::kAny, 2, "Use --help to see available commands and options",
       "Check the tool's arguments against its inputSchema in tools/list",
       "A usage error (USAGE_ERROR), such as an unknown command given to\n.BR schema ."},
      {kNetworkError, C::kAny, 3,
       "Check your internet connection and server URL. Use --verbose for more details",
       "Check that the service can be reached and that SCALYR_SERVER in the env block of the "
       "server's entry names it, then call again",
       "A network error (NETWORK_ERROR): the server could not be reached, or kept\nfailing "
       "after the retries."},
      {kAuthError, C::kAny, 4,
       std::string("Please check your API token. You can find API tokens at ") + kAPIKeyPage,
       std::string("Set SCALYR_TOKEN in the env block of the server's entry in the MCP "
                   "client's configuration to an API token that may read logs (tokens are "
                   "at ") +
           kAPIKeyPage + "), then restart the server",
       "An authentication error (AUTH_ERROR): no API token."},
      {kConfigError, C::kAny, 5, "Check your configuration file syntax",
       "Check the settings file and SCALYR_SERVER in the env block of the server's entry, "
       "then restart the server: it reads its settings when it starts",
       "A configuration error (CONFIG_ERROR): a setting that cannot be read, a bad\nserver "
       "address, or a server named by a settings file in the current directory\nwith a token "
       "from elsewhere."},
      {kValidationError, C::kAny, 6, "Please check the command usage with --help",
       "Check the argument against the tool's inputSchema in tools/list, which gives its "
       "limits",
       "A validation error (VALIDATION_ERROR): an argument or option that fails its\nchecks, "
       "before anything is sent."},
  };
  return kKinds;
}

const ErrorKindInfo* FindErrorKind(std::string_view kind, ErrorCause cause) {
  const ErrorKindInfo* general = nullptr;
  for (const ErrorKindInfo& row : ErrorKinds()) {
    if (row.kind != kind) continue;
    if (row.cause == cause) return &row;
    if (row.cause == ErrorCause::kAny) general = &row;
  }
  return general;
}

}  // namespace sedgeway
