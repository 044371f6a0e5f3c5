#include "cli/output.h"

#include "platform/io/terminal.h"

namespace sedgeway {

void ApplyOutputDefault(const Command& cmd, std::string* output) {
  // An explicit --output always wins, even when it equals the default.
  if (cmd.FlagChanged("output")) return;
  if (StdoutIsTerminal()) return;
  *output = "json";
  // A program reading the pipe gets JSON, so it gets its errors as JSON too.
  SetJSONErrors();
}

}  // namespace sedgeway
