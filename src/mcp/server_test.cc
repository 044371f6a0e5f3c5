#include "mcp/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/root.h"

namespace sedgeway {
namespace {

// A server over the real tool table whose runner answers from the command
// line it is given, without a service: "fail" in the filter fails the call,
// "block" waits until the call is cancelled, "mute" prints nothing.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest()
      : server_(
            ToolTable(*NewRootCommand()),
            {{"sedgeway://context", "context", "Context", "About", "text/markdown", "# Doc\n"}},
            [this](const std::vector<std::string>& argv, Context& ctx, std::string* record) {
              runs_.fetch_add(1);
              const std::string& last = argv.back();
              if (last == "block") {
                while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return ctx.Err();
              }
              if (last == "fail") return Error(NewValidationError("bad <filter>"));
              if (last == "mute") return Error();
              *record = "{\"argc\":" + std::to_string(argv.size()) + "}\n";
              return Error();
            },
            out_) {}

  // The lines written since the last call, once every call has answered.
  std::vector<std::string> Lines() {
    server_.Wait();
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t nl; (nl = out_.text().find('\n', begin)) != std::string::npos; begin = nl + 1) {
      lines.push_back(out_.text().substr(begin, nl - begin));
    }
    out_.clear();
    return lines;
  }

  StringWriter out_;
  std::atomic<int> runs_{0};
  Server server_;
};

TEST_F(ServerTest, AnswersEachRequestLineWithOneLine) {
  struct Case {
    std::string in;
    std::string out;  // a part of the one answer; empty for none
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":)"},
      {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       R"("result":{"protocolVersion":"2025-11-25")"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"p","result":{}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":null})", R"("id":3,"result":{})"},
      {"{oops", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", R"("id":null,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", R"("id":null,"error":{"code":-32600,)"},
      {R"({"id":4,"method":"ping"})", R"("id":4,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":5})", R"("id":5,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":6,"method":"nope"})",
       R"("id":6,"error":{"code":-32601,"message":"Method not found: nope"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"tail"}})",
       R"("id":7,"error":{"code":-32602,"message":"Unknown tool: tail"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"query","arguments":{"x":1}}})",
       R"("id":8,"result":{"content":[{"type":"text","text":"{\"error\":{\"type\":\"USAGE_ERROR\",\"message\":\"unknown argument \\\"x\\\" for tool query\")"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"query","arguments":{"filter":"a"}}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"{\"argc\":4}"}],"structuredContent":{"argc":4},"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"query","arguments":{"filter":"fail"}}})",
       R"("structuredContent":{"error":{"type":"VALIDATION_ERROR","message":"bad \u003cfilter\u003e",)"},
      {R"({"jsonrpc":"2.0","id":12,"method":"resources/read","params":{"uri":"sedgeway://context"}})",
       R"("id":12,"result":{"contents":[{"uri":"sedgeway://context","mimeType":"text/markdown","text":"# Doc\n"}]}})"},
      {R"({"jsonrpc":"2.0","id":13,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
       R"("id":13,"error":{"code":-32002,"message":"Resource not found: file:///etc/passwd"}})"},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"query","arguments":{"filter":"mute"}}})",
       R"("structuredContent":{"error":{"type":"API_ERROR","message":"the command printed no JSON record",)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"query"}})", ""},
      {R"({"jsonrpc":"2.0","id":11,"result":{}})", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    server_.HandleLine(c.in);
    const std::vector<std::string> lines = Lines();
    if (c.out.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.out), std::string::npos) << lines[0];
  }
  EXPECT_EQ(runs_.load(), 3);  // only the calls with good arguments ran
}

TEST_F(ServerTest, CancelledCallEndsWithoutAnswerWhileOthersAnswer) {
  server_.HandleLine(
      R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"query","arguments":{"filter":"block"}}})");
  server_.HandleLine(
      R"({"jsonrpc":"2.0","id":"fast","method":"tools/call","params":{"name":"query","arguments":{"filter":"a"}}})");
  while (runs_.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.HandleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow"}})");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("id":"fast")"), std::string::npos) << lines[0];
}

TEST_F(ServerTest, CancelAllEndsEveryCallSilently) {
  for (const char* id : {"1", "2"}) {
    server_.HandleLine(
        std::string(R"({"jsonrpc":"2.0","id":)") + id +
        R"(,"method":"tools/call","params":{"name":"query","arguments":{"filter":"block"}}})");
  }
  while (runs_.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.CancelAll();
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace sedgeway
