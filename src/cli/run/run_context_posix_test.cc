// A run's clients reach the service through the proxy that the run's own
// environment names: the program's client factory (NewServiceClient) over
// the real libcurl transport, against a loopback proxy that only a made-up
// environment knows of. The proxy uses POSIX sockets.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cli/run/run_context.h"
#include "platform/context/context.h"
#include "platform/io/fake_terminal.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"
#include "services/client/fake_clock.h"
#include "services/client/socket_test_server.h"

namespace sedgeway {
namespace {

std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TEST(RunClientTest, RequestsGoThroughTheProxyOfTheRunsEnvironment) {
  // The process names no proxy: only the run's environment can.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                           "no_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  // A forward proxy that answers plain requests itself and refuses tunnels.
  SocketTestServer proxy([](const ServerConn& c, const SeenRequest& req) {
    if (req.method == "CONNECT") {
      c.Send(Reply("403 Forbidden", ""));
      c.Shut();
      return;
    }
    c.Send(Reply("200 OK", R"({"status":"success","matches":[{"message":"via the proxy"}]})"));
  });
  ASSERT_TRUE(proxy.ok());
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());

  struct Case {
    const char* name;
    const char* server;
    std::vector<std::pair<std::string, std::string>> vars;
    const char* method;
    const char* target;
  };
  // The host is never looked up: every request goes to the proxy. NO_PROXY
  // names other hosts only.
  const Case cases[] = {
      {"http through HTTP_PROXY",
       "http://logs.example.invalid",
       {{"HTTP_PROXY", address}, {"NO_PROXY", "other.example.invalid"}},
       "POST",
       "http://logs.example.invalid/api/query"},
      {"https tunnels through HTTPS_PROXY",
       "https://logs.example.invalid",
       {{"HTTPS_PROXY", "http://" + address}, {"NO_PROXY", "other.example.invalid"}},
       "CONNECT",
       "logs.example.invalid:443"},
  };
  size_t seen_before = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    StringWriter out, err;
    FakeTerminal terminal;
    FakeEnvironment env;
    for (const auto& [name, value] : tc.vars) env.vars[name] = value;
    FakeClock clock;
    Context stop;
    RunContext run(RunParts{.out = out,
                            .err = err,
                            .terminal = terminal,
                            .env = env,
                            .clock = clock,
                            .new_client = NewServiceClient,
                            .stop = stop});
    Config config;
    config.Server = tc.server;
    config.Token = "tok";
    std::unique_ptr<Client> client = run.NewClient(config);

    Context ctx;
    QueryAnswer answer;
    const Error result = client->FetchQuery(ctx, QueryParams{}, &answer);

    const std::vector<SeenRequest> seen = proxy.requests();
    ASSERT_GT(seen.size(), seen_before);
    for (size_t i = seen_before; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].method, tc.method);
      EXPECT_EQ(seen[i].target, tc.target);
    }
    seen_before = seen.size();
    if (std::string(tc.method) == "POST") {
      ASSERT_TRUE(result.ok()) << result.Text();
      ASSERT_EQ(answer.EventCount(), 1u);
      answer.ForEachEvent([](const LogEvent& e) { EXPECT_EQ(e.Message, "via the proxy"); });
    } else {
      // The proxy refused the tunnel: the request went nowhere else.
      EXPECT_FALSE(result.ok());
    }
  }
}

}  // namespace
}  // namespace sedgeway
