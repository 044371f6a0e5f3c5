#ifndef SEDGEWAY_BASE_ERRORS_ERROR_KINDS_H_
#define SEDGEWAY_BASE_ERRORS_ERROR_KINDS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"

namespace sedgeway {

// Everything the program says about an error kind, one row per kind and, where
// the suggestion depends on what brought the error about, one per cause. The
// constructors (error.h), the exit codes, the manual page's EXIT STATUS and
// the MCP server's answers read it: adding a kind is a row here and its
// constructor.
struct ErrorKindInfo {
  std::string_view kind;  // kAPIError, ...
  // ErrorCause::kAny for the kind's general row; the others only where the
  // suggestion differs by cause.
  ErrorCause cause;
  int exit_code;
  // What the command line suggests.
  std::string suggestion;
  // What the MCP server suggests instead to an agent, which has no command
  // line, no --help and no Ctrl+C; empty where the command line's suggestion
  // serves an agent as well.
  std::string agent_suggestion;
  // The kind's clause in the manual page's EXIT STATUS entry for its code, as
  // roff (line breaks included); on the general row only. The entry joins
  // the clauses of its kinds in the order of this table.
  std::string_view manual;
};

// Every row, the kinds in the order of the manual page's EXIT STATUS, each
// kind's general row first.
const std::vector<ErrorKindInfo>& ErrorKinds();

// The row of `kind` for `cause`, else its general row, else nullptr for a kind
// that is not in the table.
const ErrorKindInfo* FindErrorKind(std::string_view kind, ErrorCause cause = ErrorCause::kAny);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_ERRORS_ERROR_KINDS_H_
