#ifndef SEDGEWAY_CLI_OUTPUT_H_
#define SEDGEWAY_CLI_OUTPUT_H_

#include <functional>
#include <string>

#include "cli/exit.h"
#include "errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/io/output.h"
#include "platform/json/writer.h"

namespace sedgeway {

// The output default rule: when --output was not given on the command line
// and standard output is not a terminal, *output becomes "json" and JSON
// errors are switched on. Otherwise nothing changes.
void ApplyOutputDefault(const Command& cmd, std::string* output);

// Encodes `value` (any record with `void WriteJson(JsonWriter&) const`) and
// writes it with a line break to standard output. An encoding failure exits
// through HandleErrorAndExit with PARSE_ERROR "failed to marshal JSON".
template <typename T>
void OutputJSON(const T& value, bool indent) {
  std::string text;
  JsonWriter w(&text, indent);
  value.WriteJson(w);
  if (!w.ok()) HandleErrorAndExit(NewParseError("failed to marshal JSON", Error::Plain(w.error())));
  text.push_back('\n');
  Stdout().Write(text);
}

// The same for a document written in pieces: write(w, drain) writes it and may
// call drain() between elements, which passes the text so far on to standard
// output, so that a large answer is not held twice.
void OutputStreamedJSON(const std::function<void(JsonWriter&, const std::function<void()>&)>& write,
                        bool indent);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_OUTPUT_H_
