#include "client/transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "client/fake_http_client.h"
#include "client/plain_http_transport.h"
#include "client/socket_test_server.h"

namespace sedgeway {
namespace {

EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(TransportRoutingTest, OnlyPlainHttpToLoopbackWithoutProxyGoesByTheSocketTransport) {
  const std::map<std::string, std::string> proxy = {{"HTTP_PROXY", "http://proxy.example:3128"}};
  const std::map<std::string, std::string> cgi = {{"HTTP_PROXY", "proxy.example:3128"},
                                                  {"REQUEST_METHOD", "GET"}};
  struct Case {
    std::string url;
    std::map<std::string, std::string> env;
    bool plain;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/query", {}, true},
      {"HTTP://LOCALHOST/api/query", {}, true},
      {"http://127.45.6.7:1/api/query?x=1", {}, true},
      {"http://[::1]:9000/api/query", {}, true},
      {"http://user:secret@localhost:80/api/query", {}, true},
      {"http://127.0.0.1:8080/api/query", proxy, true},  // loopback never goes by a proxy
      {"http://localhost:8080/api/query", proxy, true},
      {"https://127.0.0.1:8443/api/query", {}, false},
      {"https://localhost/api/query", {}, false},
      {"http://example.com/api/query", {}, false},
      {"http://10.0.0.1/api/query", {}, false},
      {"http://128.0.0.1/api/query", {}, false},
      {"http://[::2]/api/query", {}, false},
      {"http://localhost.example.com/api/query", {}, false},
      {"http://127.0.0.1.example.com/api/query", {}, false},
      {"http://0x7f.0.0.1/api/query", {}, false},
      {"http://LocalHost:8080/api/query", proxy, false},  // proxied as Go would
      {"http://127.0.0.1:8080/api/query", cgi, false},    // refused by the other transport
      {"127.0.0.1:8080/api/query", {}, false},
      {"ftp://127.0.0.1/api/query", {}, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    EXPECT_EQ(SuitsPlainHttp(tc.url, Env(tc.env)), tc.plain);

    auto plain = std::make_unique<FakeHTTPClient>();
    FakeHTTPClient* plain_seen = plain.get();
    plain->Push(FakeReply::Ok("plain"));
    FakeHTTPClient* other_seen = nullptr;
    int made = 0;
    auto transport = NewRoutingTransport(
        std::move(plain),
        [&] {
          ++made;
          auto other = std::make_unique<FakeHTTPClient>();
          other->Push(FakeReply::Ok("other"));
          other_seen = other.get();
          return other;
        },
        Env(tc.env));
    HttpRequest req;
    req.method = "POST";
    req.url = tc.url;
    HttpResponse resp;
    ASSERT_TRUE(transport->Do(req, &resp).ok());
    std::string got;
    ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
    EXPECT_EQ(got, tc.plain ? "plain" : "other");
    EXPECT_EQ(plain_seen->requests().size(), tc.plain ? 1u : 0u);
    EXPECT_EQ(made, tc.plain ? 0 : 1);  // made only when needed
    if (other_seen) {
      EXPECT_EQ(other_seen->requests()[0].url, tc.url);
    }
  }
}

TEST(TransportRoutingTest, RedirectsThePlainTransportLeavesAreSentAgainByTheOther) {
  auto plain = std::make_unique<FakeHTTPClient>();
  FakeHTTPClient* plain_seen = plain.get();
  FakeReply moved = FakeReply::Status(308, "moved");
  moved.headers = {{"Location", "https://logs.example.com/api/query"}};
  plain->Push(moved);
  plain->Push(FakeReply::Status(302, "no location"));
  plain->Push(FakeReply::Fail("dial tcp 127.0.0.1:1: connect: connection refused"));
  auto other = std::make_unique<FakeHTTPClient>();
  FakeHTTPClient* other_seen = other.get();
  other->Push(FakeReply::Ok("followed"));
  auto transport = NewRoutingTransport(
      std::move(plain), [&] { return std::move(other); }, Env({}));

  HttpRequest req;
  req.method = "POST";
  req.url = "http://127.0.0.1:8080/api/query";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = "{\"token\":\"t\"}";
  HttpResponse resp;
  ASSERT_TRUE(transport->Do(req, &resp).ok());
  EXPECT_EQ(resp.status, 200);
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "followed");
  EXPECT_TRUE(plain_seen->bodies()[0].closed);
  ASSERT_EQ(other_seen->requests().size(), 1u);
  EXPECT_EQ(other_seen->requests()[0].url, req.url);
  EXPECT_EQ(other_seen->requests()[0].body, req.body);
  EXPECT_EQ(other_seen->requests()[0].headers, req.headers);

  // A 3xx without Location is an answer; a transport error is passed on.
  HttpResponse answer;
  ASSERT_TRUE(transport->Do(req, &answer).ok());
  EXPECT_EQ(answer.status, 302);
  HttpResponse failed;
  EXPECT_EQ(transport->Do(req, &failed).Text(),
            "dial tcp 127.0.0.1:1: connect: connection refused");
  EXPECT_EQ(other_seen->requests().size(), 1u);
}

bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libcurl") != std::string::npos) return true;
  }
  return false;
}

// Runs in a fresh process, so that no earlier test has loaded the library.
TEST(TransportDeathTest, LoopbackRequestsDoNotLoadLibcurl) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SocketTestServer server([](const ServerConn& c, const SeenRequest&) {
          c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        auto transport = NewTransport(std::chrono::seconds(30));
        HttpRequest req;
        req.method = "POST";
        req.url = server.Url();
        HttpResponse resp;
        std::string got;
        if (!transport->Do(req, &resp).ok() || !ReadAll(*resp.body, &got).ok()) std::_Exit(2);
        if (got != "ok" || CurlMapped()) std::_Exit(3);
        req.url = "https://127.0.0.1:1/api/query";
        HttpResponse tls;
        if (transport->Do(req, &tls).ok()) std::_Exit(4);  // nothing listens there
        std::_Exit(CurlMapped() ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sedgeway
