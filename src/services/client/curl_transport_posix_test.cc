// The libcurl transport against a loopback server written with POSIX sockets;
// the Windows build meets its transport end to end under Wine (tests/wine).

#include "services/client/curl_transport.h"
#include "services/client/socket_test_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/context/context.h"
#include "platform/os/fake_env.h"
#include "services/client/http_client.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using testing::Not;
using Clock = std::chrono::steady_clock;

using TestServer = SocketTestServer;
using Conn = ServerConn;

// Reads the whole body (or what is left of it) into *out, as the client does
// without its size cap.
Error ReadAll(ResponseBody& body, std::string* out) {
  for (;;) {
    bool eof = false;
    // Read appends to *out, so bytes handed out before a failure stay there:
    // BrokenBodiesFailTheRead compares them after the error. An Error tests true when it holds a
    // failure.
    if (Error err = body.Read(64 * 1024, out, &eof)) return err;
    if (eof) return Error();
  }
}

// The status line and Content-Length come first, then extra_headers, then the blank line. Each
// field in extra_headers must therefore end with its own "\r\n". Reply(302, "here") gives
// "HTTP/1.1 302 X\r\nContent-Length: 4\r\n\r\nhere".
std::string Reply(int status, const std::string& body, const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" +
         body;
}

// ctx is borrowed, not owned: the caller keeps it alive until the answer's body has been read,
// since a context can also end a transfer in the middle of the body.
HTTPRequest Post(const std::string& url, std::string body, Context* ctx = nullptr) {
  HTTPRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  req.ctx = ctx;
  return req;
}

// Far longer than a loopback exchange takes, and longer than the 5 seconds that
// ContextEndsTheTransferAtOnce allows, so there an early end cannot be put down to the attempt
// limit.
constexpr auto kLimit = seconds(30);

// The libcurl transport over a made-up environment that it keeps.
class TransportWithEnv final : public HTTPClient {
 public:
  TransportWithEnv(std::chrono::nanoseconds limit, std::map<std::string, std::string> vars) {
    // The variables are in place before the transport is made, so it finds them whenever it looks.
    // env_ is a member because the transport goes on reading it after this constructor returns.
    env_.vars = std::move(vars);
    CurlTransportOptions options;
    options.attempt_limit = limit;
    transport_ = NewCurlTransport(env_, options);
  }
  Error Do(const HTTPRequest& request, HTTPResponse* response) override {
    return transport_->Do(request, response);
  }

 private:
  FakeEnvironment env_;
  std::unique_ptr<HTTPClient> transport_;  // after env_, which it reads
};

// A transport with the given limit that reads its environment from `env`
// (name=value pairs; every other variable unset), never the process's.
std::unique_ptr<HTTPClient> Transport(std::chrono::nanoseconds limit,
                                      std::map<std::string, std::string> env = {}) {
  return std::make_unique<TransportWithEnv>(limit, std::move(env));
}

TEST(CurlTransportTest, PostsExactlyTheRequestAndReturnsTheAnswer) {
  TestServer server([](const Conn& c, const SeenRequest&) {
    c.Send(Reply(201, "{\"status\":\"success\"}",
                 "content-type: application/json\r\nX-Multi: a\r\nX-Multi: b\r\n"));
  });
  // Large enough that libcurl would normally ask for "100-continue".
  std::string body = "{\"token\":\"secret\",\"pad\":\"" + std::string(100000, 'x') + "\"}";
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL(), body), &resp).ok());
  EXPECT_EQ(resp.status, 201);
  // The server sent this name in lower case. Look-up ignores case, a repeated field gives its
  // first value ("a" of "a" and "b"), and an absent field gives an empty string rather than an
  // error.
  EXPECT_EQ(resp.Header("Content-Type"), "application/json");
  EXPECT_EQ(resp.Header("x-multi"), "a");
  EXPECT_EQ(resp.Header("Absent"), "");
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "{\"status\":\"success\"}");
  resp.body->Close();
  // A second Close must be harmless.
  resp.body->Close();

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/query");
  EXPECT_EQ(seen[0].body, body);
  EXPECT_EQ(seen[0].Get("content-type"), "application/json");
  // The request did not set this field: the transport asks for gzip itself, and for no other
  // encoding.
  EXPECT_EQ(seen[0].Get("accept-encoding"), "gzip");
  // Fields the caller did not ask for. libcurl adds Accept by itself, and Expect for a large body,
  // so the transport has to suppress them.
  for (const char* absent : {"user-agent", "expect", "accept", "authorization"}) {
    EXPECT_FALSE(seen[0].Has(absent)) << absent;
  }
}

TEST(CurlTransportTest, StreamsALargeChunkedBodyInBoundedReads) {
  std::string payload;
  // Counting up ("0,1,2,...") makes a lost, repeated or swapped piece change the text, which a run
  // of one letter would hide.
  for (int i = 0; payload.size() < 3 * 1024 * 1024; ++i) payload += std::to_string(i) + ",";
  TestServer server([&](const Conn& c, const SeenRequest&) {
    c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (size_t off = 0; off < payload.size(); off += 10000) {
      std::string piece = payload.substr(off, 10000);
      std::ostringstream size;
      // A chunk starts with its size in hexadecimal: a full piece of 10000 bytes is announced as
      // "2710". The last piece may be shorter, as substr stops at the end of the payload.
      size << std::hex << piece.size();
      c.Send(size.str() + "\r\n" + piece + "\r\n");
    }
    // The chunk of size zero marks the end of the body. Without it the read would fail, as in the
    // last case of BrokenBodiesFailTheRead.
    c.Send("0\r\n\r\n");
  });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
  std::string got;
  bool eof = false;
  while (!eof) {
    size_t before = got.size();
    ASSERT_TRUE(resp.body->Read(4096, &got, &eof).ok());
    // Since Read appends, the growth of got is what this one call delivered. The requested size is
    // a hard cap, even where libcurl hands over a larger piece at once.
    ASSERT_LE(got.size() - before, 4096u);
  }
  EXPECT_EQ(got, payload);
  // Reads past the end keep reporting the end.
  ASSERT_TRUE(resp.body->Read(10, &got, &eof).ok());
  EXPECT_TRUE(eof);
  resp.body->Close();
}

// Large reads take the data as libcurl hands it over, small ones leave the
// rest of a piece waiting: alternating them keeps every byte, in order.
TEST(CurlTransportTest, MixedReadSizesKeepTheBodyInOrder) {
  std::string payload;
  for (int i = 0; payload.size() < 2 * 1024 * 1024; ++i) payload += std::to_string(i) + ",";
  TestServer server([&](const Conn& c, const SeenRequest&) { c.Send(Reply(200, payload)); });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
  std::string got;
  bool eof = false;
  for (size_t n = 0; !eof; ++n) {
    // Even turns ask for 7 bytes, odd ones for 1 << 20 (1048576). A large read thus follows a
    // small one that may have left most of a piece behind, and must hand out that rest before
    // newer data.
    const size_t max = n % 2 == 0 ? 7 : 1 << 20;
    const size_t before = got.size();
    ASSERT_TRUE(resp.body->Read(max, &got, &eof).ok());
    ASSERT_LE(got.size() - before, max);
  }
  EXPECT_EQ(got, payload);
  resp.body->Close();
}

TEST(CurlTransportTest, DecodesGzipAndDropsTheEncodingFields) {
  const std::string text = "{\"status\":\"success\",\"matches\":[]}";
  TestServer server([&](const Conn& c, const SeenRequest&) {
    // Reply measures the compressed bytes, so Content-Length as sent describes the encoded form.
    // Neither it nor Content-Encoding fits the decoded text the reader gets, which is why both
    // must be gone below.
    c.Send(Reply(200, GzipStored(text), "Content-Encoding: gzip\r\n"));
  });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, text);
  EXPECT_EQ(resp.Header("Content-Encoding"), "");
  EXPECT_EQ(resp.Header("Content-Length"), "");
  resp.body->Close();
}

TEST(CurlTransportTest, SkipsInterimAnswersAndFollowsRedirectsWithTheBody) {
  TestServer server([](const Conn& c, const SeenRequest& r) {
    if (r.target == "/old") {
      // 307 obliges the client to repeat the method and body; after a 302, libcurl may turn a POST
      // into a GET.
      c.Send(Reply(307, "moved", "Location: /new\r\nX-Hop: first\r\n"));
    } else {
      // X-Hop now occurs in three header blocks: "first" in the redirect, "interim" here and
      // "final" in the real answer. The response must keep the last block alone, so fields of
      // earlier ones have to be dropped when a new status line arrives.
      c.Send("HTTP/1.1 100 Continue\r\nX-Hop: interim\r\n\r\n");
      c.Send(Reply(200, "done", "X-Hop: final\r\n"));
    }
  });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL("/old"), "{\"q\":1}"), &resp).ok());
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.Header("X-Hop"), "final");
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "done");
  resp.body->Close();

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/new");
  EXPECT_EQ(seen[1].body, "{\"q\":1}");
}

TEST(CurlTransportTest, RedirectWithoutLocationIsTheAnswer) {
  // With no Location there is nowhere to go, so Do succeeds and the caller gets the 302 with its
  // body.
  TestServer server([](const Conn& c, const SeenRequest&) { c.Send(Reply(302, "here")); });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
  EXPECT_EQ(resp.status, 302);
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "here");
}

TEST(CurlTransportTest, RedirectLoopFailsAfterTenHops) {
  TestServer server([](const Conn& c, const SeenRequest&) {
    // The target is the path that server.URL() already uses, so the redirect leads back to itself
    // and the loop ends only by the hop limit.
    c.Send(Reply(307, "", "Location: /api/query\r\n"));
  });
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  Error err = transport->Do(Post(server.URL(), "{\"token\":\"s3cr3t-token\"}"), &resp);
  ASSERT_FALSE(err.ok());
  EXPECT_THAT(err.Text(), testing::StartsWith("Post \"" + server.URL() + "\": "));
  // The token travels in the request body; errors may be shown to the user, so it must not appear
  // in their text.
  EXPECT_THAT(err.Text(), Not(HasSubstr("s3cr3t-token")));
  // The first request plus ten followed redirects make 11; the redirect in the eleventh answer is
  // not followed.
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_EQ(resp.body, nullptr);
}

TEST(CurlTransportTest, ReusesTheConnectionForTheNextRequest) {
  TestServer server([](const Conn& c, const SeenRequest&) { c.Send(Reply(200, "ok")); });
  auto transport = Transport(kLimit);
  for (int i = 0; i < 3; ++i) {
    HTTPResponse resp;
    ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
    std::string got;
    // Reading to the end matters here: an HTTP/1.1 connection can carry the next request only once
    // the previous answer has been fully taken off it.
    ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
    resp.body->Close();
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1);
}

// A transfer that libcurl ends with an error must not spoil the next one:
// each retry of the client goes through the same transport.
TEST(CurlTransportTest, RequestAfterAFailedTransferIsSentAfresh) {
  TestServer good([](const Conn& c, const SeenRequest&) { c.Send(Reply(200, "ok")); });
  TestServer bad_redirect([](const Conn& c, const SeenRequest&) {
    c.Send(Reply(302, "", "Location: ftp://127.0.0.1/x\r\n"));
  });
  struct Case {
    const char* name;
    std::string url;
    const char* proxy;  // HTTP_PROXY while the failing request is sent
    std::string cause;
  };
  const Case cases[] = {
      {"refused redirect", bad_redirect.URL(), nullptr,
       "refused to follow the redirect to \"ftp://127.0.0.1/x\": only http and https addresses "
       "are followed"},
      {"malformed proxy", "http://logs.example.invalid/api/query", "http://:", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // HTTP_PROXY applies to the failing request only: the good server has a
    // loopback address, which never goes through a proxy.
    std::map<std::string, std::string> env;
    if (tc.proxy) env["HTTP_PROXY"] = tc.proxy;
    auto transport = Transport(kLimit, env);
    // The second round puts a failure after a success too: the order on this one transport is
    // fail, succeed, fail, succeed.
    for (int i = 0; i < 2; ++i) {
      HTTPResponse failed;
      Error err = transport->Do(Post(tc.url, "{}"), &failed);
      ASSERT_FALSE(err.ok());
      // libcurl uses these words when a function is called wrongly. Seeing them would mean that
      // the request was refused because of leftover state, not for its own cause.
      EXPECT_THAT(err.Text(), Not(HasSubstr("bad argument")));
      EXPECT_THAT(err.Text(), HasSubstr(tc.cause));
      HTTPResponse resp;
      err = transport->Do(Post(good.URL(), "{}"), &resp);
      ASSERT_TRUE(err.ok()) << err.Text();
      std::string got;
      ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
      EXPECT_EQ(got, "ok");
    }
  }
}

// Every way an answer can be cut short after its header fails the read
// (which the client retries), after handing out what did arrive.
TEST(CurlTransportTest, BrokenBodiesFailTheRead) {
  struct Case {
    const char* name;
    std::function<void(const Conn&)> script;
    const char* arrived;
  };
  const Case cases[] = {
      {"truncated",
       [](const Conn& c) {
         // The header promises 10 bytes and 5 follow. shutdown ends the connection in an orderly
         // way, unlike the resets below.
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
         shutdown(c.fd, SHUT_RDWR);
       },
       "12345"},
      {"reset",
       [](const Conn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
         // A reset can discard data that the client has received but not yet read, so the pause
         // lets the five bytes be taken first.
         std::this_thread::sleep_for(milliseconds(50));
         c.Reset();
       },
       "12345"},
      {"reset right after the header",
       [](const Conn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
         // The pause lets the header be read before the reset, so that Do succeeds and the failure
         // falls to the read.
         std::this_thread::sleep_for(milliseconds(50));
         c.Reset();
       },
       ""},
      {"bad chunk",
       [](const Conn& c) {
         // The first chunk is whole and counts as arrived; "zz" is then not a hexadecimal size.
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\nzz\r\n");
         shutdown(c.fd, SHUT_RDWR);
       },
       "12345"},
      {"chunked body without its last chunk",
       [](const Conn& c) {
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n");
         shutdown(c.fd, SHUT_RDWR);
       },
       "12345"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestServer server([&](const Conn& c, const SeenRequest&) { tc.script(c); });
    auto transport = Transport(kLimit);
    HTTPResponse resp;
    // The header came through intact, so Do reports success; whatever breaks later belongs to the
    // body and must surface from Read.
    ASSERT_TRUE(transport->Do(Post(server.URL(), "{}"), &resp).ok());
    std::string got;
    Error err = ReadAll(*resp.body, &got);
    EXPECT_FALSE(err.ok());
    EXPECT_FALSE(err.AsSedgeway());
    EXPECT_EQ(got, tc.arrived);  // what did arrive is handed out first
    resp.body->Close();
  }
}

// A server that takes the connection and the request, then says nothing.
void Silent(TestServer* server, const Conn&, const SeenRequest&) { server->Stall(); }

TEST(CurlTransportTest, AttemptLimitCoversHeadersAndBody) {
  // The handler refers to the server being initialised. That works because it runs for a request,
  // and the address to send one to is asked for after construction.
  TestServer silent([&](const Conn& c, const SeenRequest& r) { Silent(&silent, c, r); });
  TestServer slow_body([&](const Conn& c, const SeenRequest&) {
    // Seven of the promised 100 bytes are sent, then nothing: the header arrives in time and the
    // limit runs out while the body is read.
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    slow_body.Stall();
  });
  // The limit counts anew for each request: the first one uses up its 300 ms, yet the second still
  // gets its header. The bound of 10 seconds below leaves room for a slow machine but stays under
  // the default limit of 30.
  auto transport = Transport(milliseconds(300));

  auto start = Clock::now();
  HTTPResponse resp;
  Error err = transport->Do(Post(silent.URL(), "{}"), &resp);
  EXPECT_THAT(err.Text(), testing::StartsWith("Post \"" + silent.URL() + "\": "));
  EXPECT_LT(Clock::now() - start, seconds(10));

  start = Clock::now();
  ASSERT_TRUE(transport->Do(Post(slow_body.URL(), "{}"), &resp).ok());
  std::string got;
  EXPECT_FALSE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "partial");
  EXPECT_LT(Clock::now() - start, seconds(10));
  resp.body->Close();
}

TEST(CurlTransportTest, ContextEndsTheTransferAtOnce) {
  // Where the transfer stands when the context ends. kConnect sends an https request to a server
  // that does not read, so the TLS handshake gets no reply; kHeaders has the request read but not
  // answered; kBody delivers the header and 2 of 100 bytes.
  enum Phase { kConnect, kHeaders, kBody };
  struct Case {
    const char* name;
    Phase phase;
    bool deadline;  // end by the context's deadline instead of Cancel
  };
  const Case cases[] = {
      {"cancel in TLS connect", kConnect, false}, {"cancel awaiting headers", kHeaders, false},
      {"cancel in body", kBody, false},           {"deadline awaiting headers", kHeaders, true},
      {"deadline in body", kBody, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestServer* self = nullptr;
    TestServer server(
        [&](const Conn& c, const SeenRequest&) {
          if (tc.phase == kBody) c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
          self->Stall();
        },
        /*read_requests=*/tc.phase != kConnect);
    // Set before Do sends anything, so the handler finds a valid pointer by the time a request
    // reaches it.
    self = &server;
    auto start = Clock::now();
    // The deadline counts from start, taken just before, so making the transport uses up part of
    // the 200 ms as well.
    Context ctx = tc.deadline ? Context(start + milliseconds(200)) : Context();
    std::thread canceler;
    if (!tc.deadline) {
      canceler = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(200));
        ctx.Cancel();
      });
    }
    auto transport = Transport(kLimit);
    HTTPResponse resp;
    std::string url = server.URL("/api/query", tc.phase == kConnect ? "https" : "http");
    Error err = transport->Do(Post(url, "{}", &ctx), &resp);
    if (tc.phase == kBody) {
      ASSERT_TRUE(err.ok()) << err.Text();
      std::string got;
      err = ReadAll(*resp.body, &got);
      resp.body->Close();
    }
    // The thread refers to ctx, which lives for this iteration, so it must finish first. The
    // deadline cases start no thread, and joining one that does not exist would throw.
    if (canceler.joinable()) canceler.join();
    EXPECT_LT(Clock::now() - start, seconds(5));
    ASSERT_FALSE(err.ok());
    std::string reason = tc.deadline ? "context deadline exceeded" : "context canceled";
    // Do puts the method and address before the reason, while a failed Read gives the bare reason.
    if (tc.phase == kBody) {
      EXPECT_EQ(err.Text(), reason);
    } else {
      EXPECT_EQ(err.Text(), "Post \"" + url + "\": " + reason);
    }
  }
}

TEST(CurlTransportTest, EndedContextSendsNothing) {
  TestServer server([](const Conn& c, const SeenRequest&) { c.Send(Reply(200, "")); });
  Context ctx;
  ctx.Cancel();
  auto transport = Transport(kLimit);
  HTTPResponse resp;
  Error err = transport->Do(Post(server.URL(), "{}", &ctx), &resp);
  EXPECT_EQ(err.Text(), "Post \"" + server.URL() + "\": context canceled");
  // Gives a connection opened by mistake time to reach the server's count; checking at once could
  // miss it.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(server.connections(), 0);
}

TEST(CurlTransportTest, TransportErrorsNameTheAddressLikeGo) {
  // A port with nothing listening: bind one, then let it go.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is zero, which makes the system pick a free one; getsockname then reads back
  // which, in network byte order. As listen is not called, a connection to it is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string closed = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  close(fd);

  struct Case {
    std::string url, prefix;
  };
  // For the two bad schemes the prefix is the whole message, and an address without a scheme is
  // named with an empty one. For the closed port the cause follows the prefix and is left open. A
  // password in the address is shown as "xxxxx", the user name as given.
  const Case cases[] = {
      {"example.com/api/query", "Post \"example.com/api/query\": unsupported protocol scheme \"\""},
      {"ftp://example.com/api/query",
       "Post \"ftp://example.com/api/query\": unsupported protocol scheme \"ftp\""},
      {"http://" + closed + "/api/query", "Post \"http://" + closed + "/api/query\": "},
      {"http://user:pa55@" + closed + "/api/query",
       "Post \"http://user:xxxxx@" + closed + "/api/query\": "},
  };
  auto transport = Transport(kLimit);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    HTTPResponse resp;
    Error err = transport->Do(Post(tc.url, "{\"token\":\"s3cr3t-token\"}"), &resp);
    ASSERT_FALSE(err.ok());
    EXPECT_THAT(err.Text(), testing::StartsWith(tc.prefix));
    EXPECT_GT(err.Text().size(), tc.prefix.size() - 1);
    EXPECT_THAT(err.Text(), Not(HasSubstr("s3cr3t-token")));
    EXPECT_THAT(err.Text(), Not(HasSubstr("pa55")));
  }
}

TEST(CurlTransportTest, UsesTheProxyFromTheEnvironment) {
  TestServer proxy([](const Conn& c, const SeenRequest&) { c.Send(Reply(200, "via proxy")); });
  auto transport = Transport(kLimit, {{"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.port())}});
  HTTPResponse resp;
  // Names under .invalid are reserved and do not resolve, so an answer shows that the request went
  // to the proxy without the host being looked up here.
  Error err = transport->Do(Post("http://logs.example.invalid/api/query", "{}"), &resp);
  ASSERT_TRUE(err.ok()) << err.Text();
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "via proxy");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy is sent the full address in the request line, where a server asked directly sees just
  // the path, as in the first test.
  EXPECT_EQ(seen[0].target, "http://logs.example.invalid/api/query");
}

}  // namespace
}  // namespace sedgeway
