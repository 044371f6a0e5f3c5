#ifndef SEDGEWAY_CLI_OUTPUT_H_
#define SEDGEWAY_CLI_OUTPUT_H_

#include <functional>
#include <string>

#include "errors/error.h"
#include "platform/cmdline/command.h"
#include "platform/io/output.h"
#include "platform/json/writer.h"

namespace sedgeway {

// The output default rule: when --output was not given on the command line
// and standard output is not a terminal, *output becomes "json" and JSON
// errors are switched on. Otherwise nothing changes.
void ApplyOutputDefault(const Command& cmd, std::string* output);

// PARSE_ERROR "failed to marshal JSON" for a writer that could not encode.
Error MarshalError(const JSONWriter& w);

// Encodes `value` (any record with `void WriteJSON(JSONWriter&) const`) and
// writes it with a line break to standard output. An encoding failure writes
// nothing and returns MarshalError.
template <typename T>
Error OutputJSON(const T& value, bool indent) {
  std::string text;
  JSONWriter w(&text, indent);
  value.WriteJSON(w);
  if (!w.ok()) return MarshalError(w);
  text.push_back('\n');
  Stdout().Write(text);
  return Error();
}

// The same for a document written in pieces: write(w, drain) writes it and may
// call drain() between elements, which passes the text so far on to standard
// output, so that a large answer is not held twice. After an encoding
// failure nothing more is written, and MarshalError is returned.
Error OutputStreamedJSON(
    const std::function<void(JSONWriter&, const std::function<void()>&)>& write, bool indent);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_OUTPUT_H_
