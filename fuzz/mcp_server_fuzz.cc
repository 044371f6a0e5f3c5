// Fuzzes the MCP server's line handler over whole sessions (lines split at
// line feeds), with the real tool table and a runner that answers from the
// command line it is given without a service. Every line the server writes
// must be one JSON-RPC 2.0 answer: an object with an id and exactly one of
// result and error; tool results carry a JSON record.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/writer.h"
#include "cli/commands/commands_test_support.h"
#include "mcp/server.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

// Answers with the command line as a record; a filter of "fail" fails.
Error Run(const std::vector<std::string>& argv, Context&, Writer& record) {
  if (argv.back() == "fail") return NewValidationError("refused");
  std::string text;
  JSONWriter w(&text, /*indent=*/false);
  w.BeginObject();
  w.Key("argv");
  w.BeginArray();
  for (const std::string& a : argv) w.String(a);
  w.EndArray();
  w.EndObject();
  record.Write(text);
  return Error();
}

void CheckAnswer(simdjson::dom::parser& parser, std::string_view line) {
  simdjson::dom::element answer;
  if (parser.parse(simdjson::padded_string(line)).get(answer) != simdjson::SUCCESS) abort();
  simdjson::dom::object object;
  if (answer.get_object().get(object) != simdjson::SUCCESS) abort();
  std::string_view version;
  if (object["jsonrpc"].get_string().get(version) != simdjson::SUCCESS || version != "2.0") {
    abort();
  }
  if (object["id"].error() != simdjson::SUCCESS) abort();
  const bool result = object["result"].error() == simdjson::SUCCESS;
  const bool error = object["error"].error() == simdjson::SUCCESS;
  if (result == error) abort();
  simdjson::dom::element structured;
  if (result && object["result"]["structuredContent"].get(structured) == simdjson::SUCCESS &&
      !structured.is_object()) {
    abort();
  }
}

}  // namespace
}  // namespace sedgeway

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  if (size > 64 * 1024) return 0;
  static StringWriter* const out = new StringWriter();
  static Server* const server =
      new Server(ToolTable(*TestTree()), {}, Run, *out, ServerLimits{.max_running = 2});
  static simdjson::dom::parser* const parser = new simdjson::dom::parser();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t lines = 0;
  for (size_t begin = 0; begin <= input.size();) {
    size_t nl = input.find('\n', begin);
    if (nl == std::string_view::npos) nl = input.size();
    const std::string_view line = input.substr(begin, nl - begin);
    server->HandleLine(line);
    ++lines;
    // The rewrite of huge numbers leaves none behind.
    if (auto tamed = TameHugeNumbers(line); tamed && TameHugeNumbers(*tamed)) abort();
    begin = nl + 1;
  }
  server->Wait();
  size_t answers = 0;
  const std::string& text = out->text();
  for (size_t begin = 0, nl; (nl = text.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    CheckAnswer(*parser, std::string_view(text).substr(begin, nl - begin));
    ++answers;
  }
  // At most one answer for each line.
  if (answers > lines) abort();
  out->clear();
  return 0;
}
