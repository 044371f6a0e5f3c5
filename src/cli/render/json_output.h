#ifndef SEDGEWAY_CLI_RENDER_JSON_OUTPUT_H_
#define SEDGEWAY_CLI_RENDER_JSON_OUTPUT_H_

#include <functional>
#include <string>

#include "base/errors/error.h"
#include "base/json/writer.h"
#include "platform/io/output.h"

namespace sedgeway {

// PARSE_ERROR "failed to marshal JSON" for a writer that could not encode.
Error MarshalError(const JSONWriter& w);

// Encodes `value` (any record with `void WriteJSON(JSONWriter&) const`) and
// writes it with a line break to `out`. An encoding failure writes nothing
// and returns MarshalError.
template <typename T>
Error OutputJSON(Writer& out, const T& value, bool indent) {
  std::string text;
  JSONWriter w(&text, indent);
  value.WriteJSON(w);
  if (!w.ok()) return MarshalError(w);
  text.push_back('\n');
  out.Write(text);
  return Error();
}

// The same for a document written in pieces: write(w, drain) writes it and may
// call drain() between elements, which passes the text so far on to `out`,
// so that a large answer is not held twice. After an encoding failure
// nothing more is written, and MarshalError is returned.
Error OutputStreamedJSON(
    Writer& out, const std::function<void(JSONWriter&, const std::function<void()>&)>& write,
    bool indent);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_JSON_OUTPUT_H_
