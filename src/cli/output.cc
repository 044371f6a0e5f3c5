#include "cli/output.h"

#include "cli/exit.h"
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

Error MarshalError(const JSONWriter& w) {
  return NewParseError("failed to marshal JSON", Error::Plain(w.error()));
}

Error OutputStreamedJSON(
    const std::function<void(JSONWriter&, const std::function<void()>&)>& write, bool indent) {
  // Pieces go out once this much text is waiting.
  constexpr size_t kChunk = 64 * 1024;
  std::string text;
  JSONWriter w(&text, indent);
  write(w, [&] {
    if (text.size() < kChunk) return;
    // Once encoding has failed, the rest of the document is never printed.
    if (w.ok()) Stdout().Write(text);
    text.clear();
  });
  if (!w.ok()) return MarshalError(w);
  text.push_back('\n');
  Stdout().Write(text);
  return Error();
}

}  // namespace sedgeway
