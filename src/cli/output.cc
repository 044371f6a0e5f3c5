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

void OutputStreamedJSON(const std::function<void(JsonWriter&, const std::function<void()>&)>& write,
                        bool indent) {
  // Pieces go out once this much text is waiting.
  constexpr size_t kChunk = 64 * 1024;
  std::string text;
  JsonWriter w(&text, indent);
  auto fail_if_unencodable = [&] {
    if (!w.ok())
      HandleErrorAndExit(NewParseError("failed to marshal JSON", Error::Plain(w.error())));
  };
  write(w, [&] {
    if (text.size() < kChunk) return;
    fail_if_unencodable();
    Stdout().Write(text);
    text.clear();
  });
  fail_if_unencodable();
  text.push_back('\n');
  Stdout().Write(text);
}

}  // namespace sedgeway
