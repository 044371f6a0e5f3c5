#include "cli/render/json_output.h"

namespace sedgeway {

Error MarshalError(const JSONWriter& w) {
  return NewParseError("failed to marshal JSON", Error::Plain(w.error()));
}

Error OutputStreamedJSON(
    Writer& out, const std::function<void(JSONWriter&, const std::function<void()>&)>& write,
    bool indent) {
  // Pieces go out once this much text is waiting.
  constexpr size_t kChunk = 64 * 1024;
  std::string text;
  JSONWriter w(&text, indent);
  write(w, [&] {
    if (text.size() < kChunk) return;
    // Once encoding has failed, the rest of the document is never printed.
    if (w.ok()) out.Write(text);
    text.clear();
  });
  if (!w.ok()) return MarshalError(w);
  text.push_back('\n');
  out.Write(text);
  return Error();
}

}  // namespace sedgeway
