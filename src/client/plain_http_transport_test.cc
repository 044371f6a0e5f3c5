/*
 * Runs the plain http transport against scripted socket servers on loopback and checks the bytes
 * it sends, the bodies it hands out and the wording of its errors. A test usually gives a server a
 * handler that plays a prepared answer, lets Do post to it, and then drains the response body with
 * ReadAll or Read before closing it. Failures up to the end of the header come from Do with the
 * "Post" prefix, while later ones come bare from the body's reads. The timing tests use peers that
 * stall, trickle or never complete a handshake, and measure how soon the exchange ends. The last
 * test runs in a child process because it looks at which libraries are loaded.
 */
#include "client/plain_http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/socket_test_server.h"
#include "platform/context/context.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Far above the two or three seconds the timing tests tolerate, so where this limit is used it
// cannot be what ends a blocked exchange in time.
constexpr auto kLimit = seconds(30);

// Content-Length is counted from the body as given, so a gzip body must be passed in compressed.
// Each line in extra_headers needs its own CRLF, because only the blank line is added after them:
// Reply(200, "hello") gives "HTTP/1.1 200 X", "Content-Length: 5", an empty line and "hello".
std::string Reply(int status, const std::string& body, const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" +
         body;
}

// The request keeps only the pointer to ctx, so the context has to outlive the exchange, including
// the reading of the body. Null means that only the transport's own limit applies.
HttpRequest Post(const std::string& url, std::string body, Context* ctx = nullptr) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  req.ctx = ctx;
  return req;
}

// A loopback "host:port" with nothing listening on it; "" when the family is
// not available.
std::string ClosedAddress(bool ipv6 = false) {
  // The probe takes a port just to learn a free one. The address is copied into the returned
  // string before the probe is destroyed at the end of the function.
  SocketTestServer probe([](const ServerConn&, const SeenRequest&) {}, true, ipv6);
  return probe.ok() ? probe.HostPort() : "";
}

// Checks one exchange byte for byte in both directions, then the behaviour of the body after it is
// closed.
TEST(PlainHttpTransportTest, SendsExactlyTheRequestAndReturnsTheAnswer) {
  SocketTestServer server([](const ServerConn& c, const SeenRequest&) {
    // The answer mixes a lower-case field name, a repeated field and a folded one. The folded
    // value must come back joined by a single space, as "one two".
    c.Send(Reply(201, "{\"status\":\"success\"}",
                 "content-type: application/json\r\nX-Multi: a\r\nX-Multi: b\r\n"
                 "X-Folded: one\r\n  two\r\n"));
  });
  // The padding takes the request past 100000 bytes, so a send that stops after a partial write
  // would show up in the raw comparison below.
  std::string body = "{\"token\":\"secret\",\"pad\":\"" + std::string(100000, 'x') + "\"}";
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.Url("/api/query?a=b"), body), &resp).ok());
  EXPECT_EQ(resp.status, 201);
  EXPECT_EQ(resp.Header("Content-Type"), "application/json");
  // Fields keep the order in which they arrived, and Reply writes Content-Length ahead of the
  // extra ones.
  EXPECT_EQ(resp.headers[0].first, "Content-Length");  // canonical keys
  EXPECT_EQ(resp.headers[1].first, "Content-Type");
  // Lookup ignores letter case and returns the first value of a repeated field, here "a" and not
  // "b".
  EXPECT_EQ(resp.Header("x-multi"), "a");
  EXPECT_EQ(resp.Header("X-Folded"), "one two");
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "{\"status\":\"success\"}");
  // A second Close must do no harm, and a read after it has to fail with a fixed text instead of
  // touching the closed connection.
  resp.body->Close();
  resp.body->Close();
  std::string more;
  EXPECT_EQ(ReadAll(*resp.body, &more).Text(), "http: read on closed response body");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Comparing the raw text also pins the order of the fields: Host, then the caller's own, then
  // Content-Length and Accept-Encoding. Adding or moving a field in the transport breaks this
  // test.
  EXPECT_EQ(seen[0].raw,
            "POST /api/query?a=b HTTP/1.1\r\n"
            "Host: " +
                server.HostPort() +
                "\r\n"
                "Content-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "Accept-Encoding: gzip\r\n"
                "\r\n" +
                body);
}

// Each case is one way to mark where a body ends, and all must yield the same kind of result: the
// decoded bytes and a successful end.
TEST(PlainHttpTransportTest, ReadsEveryBodyFraming) {
  const std::string text = "{\"status\":\"success\",\"matches\":[]}";
  struct Case {
    const char* name;
    std::string answer;  // sent, then the connection is closed
    std::string body;
    std::map<std::string, std::string> headers;  // expected; "" for absent
  };
  // Two cases need counting. With Content-Length 5, the trailing "ignored" must not reach the
  // body. In the chunked case the sizes are hexadecimal, so "5" covers "hello" and "A" covers the
  // ten bytes of ", world!!!".
  const Case cases[] = {
      {"content length", Reply(200, "hello") + "ignored", "hello", {{"Content-Length", "5"}}},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5;ext=1\r\nhello\r\nA\r\n, world!!!\r\n0\r\nX-Trailer: t\r\n\r\n",
       "hello, world!!!",
       {{"X-Trailer", ""}}},
      {"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", "all of it", {}},
      {"HTTP/1.0 bare line ends",
       "HTTP/1.0 200 OK\nX-A: 1\n\nold style",
       "old style",
       {{"X-A", "1"}}},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", "", {}},
      {"interim answers skipped",
       "HTTP/1.1 100 Continue\r\nX-Hop: interim\r\n\r\nHTTP/1.1 103 Early\r\n\r\n" +
           Reply(200, "final", "X-Hop: final\r\n"),
       "final",
       {{"X-Hop", "final"}}},
      {"gzip",
       Reply(200, GzipStored(text), "Content-Encoding: gzip\r\n"),
       text,
       {{"Content-Encoding", ""}, {"Content-Length", ""}}},
      {"gzip in chunks, two members",
       "HTTP/1.1 200 OK\r\nContent-Encoding: GZIP\r\nTransfer-Encoding: chunked\r\n\r\n" +
           [&] {
             // Two gzip members are sent back to back and must decode to one text. The first chunk
             // ends after 7 bytes, inside the 10-byte gzip header, so the decoder has to keep its
             // state from one chunk to the next. The second size is what remains, written in hex.
             std::string gz = GzipStored("first,") + GzipStored("second");
             char size[16];
             snprintf(size, sizeof size, "%zx", gz.size() - 7);
             return "7\r\n" + gz.substr(0, 7) + "\r\n" + size + "\r\n" + gz.substr(7) +
                    "\r\n0\r\n\r\n";
           }(),
       "first,second",
       {{"Content-Encoding", ""}}},
      {"empty gzip body", Reply(200, "", "Content-Encoding: gzip\r\n"), "", {}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
      c.Send(tc.answer);
      // Ending the stream is what completes the bodies that have neither a length nor chunks;
      // without it those reads would wait for the limit.
      c.Shut();
    });
    auto transport = NewPlainHttpTransport(kLimit);
    HttpResponse resp;
    Error err = transport->Do(Post(server.Url(), "{}"), &resp);
    ASSERT_TRUE(err.ok()) << err.Text();
    // Checked before the body is read, so the fields of a decoded answer must already be gone when
    // Do returns.
    for (const auto& [name, value] : tc.headers) EXPECT_EQ(resp.Header(name), value) << name;
    std::string got;
    err = ReadAll(*resp.body, &got);
    EXPECT_TRUE(err.ok()) << err.Text();
    EXPECT_EQ(got, tc.body);
    resp.body->Close();
  }
}

TEST(PlainHttpTransportTest, StreamsLargeBodiesInBoundedReads) {
  std::string payload;
  // Counting upwards makes the text differ from place to place, so a lost, repeated or swapped
  // block cannot go unnoticed in the comparison.
  for (int i = 0; payload.size() < 3 * 1024 * 1024; ++i) payload += std::to_string(i) + ",";
  std::string gzipped;
  // Each piece becomes a gzip member of its own. Just over 3 MiB in pieces of 60000 bytes makes 53
  // members, so the decoder must start afresh many times within one body.
  for (size_t off = 0; off < payload.size(); off += 60000) {
    gzipped += GzipStored(payload.substr(off, 60000));
  }
  struct Case {
    const char* name;
    std::function<void(const ServerConn&)> script;
  };
  const Case cases[] = {
      {"chunked",
       [&](const ServerConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         // A full piece of 10000 bytes is announced as "2710". Chunk ends therefore do not line up
         // with the read sizes of 4096 and 65536 used below.
         for (size_t off = 0; off < payload.size(); off += 10000) {
           std::string piece = payload.substr(off, 10000);
           std::ostringstream size;
           size << std::hex << piece.size();
           c.Send(size.str() + "\r\n" + piece + "\r\n");
         }
         c.Send("0\r\n\r\n");
       }},
      {"content length", [&](const ServerConn& c) { c.Send(Reply(200, payload)); }},
      {"gzip",
       [&](const ServerConn& c) { c.Send(Reply(200, gzipped, "Content-Encoding: gzip\r\n")); }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) { tc.script(c); });
    auto transport = NewPlainHttpTransport(kLimit);
    HttpResponse resp;
    ASSERT_TRUE(transport->Do(Post(server.Url(), "{}"), &resp).ok());
    std::string got;
    bool eof = false;
    size_t max = 4096;
    // Read appends to got, so the size before the call is needed to see how much this one added.
    while (!eof) {
      size_t before = got.size();
      Error err = resp.body->Read(max, &got, &eof);
      ASSERT_TRUE(err.ok()) << err.Text();
      // The bound applies to decoded bytes too: a gzip body may not hand out more than was asked
      // for in one call.
      ASSERT_LE(got.size() - before, max);
      max = max == 4096 ? 64 * 1024 : 4096;  // both the buffered and the direct path
    }
    EXPECT_EQ(got, payload);
    // Reading on after the end is allowed: it succeeds and leaves eof set.
    ASSERT_TRUE(resp.body->Read(10, &got, &eof).ok());
    EXPECT_TRUE(eof);
    resp.body->Close();
  }
}

// The header is complete in each case, so Do succeeds and the fault must surface while the body is
// read.
TEST(PlainHttpTransportTest, BrokenBodiesFailTheRead) {
  struct Case {
    const char* name;
    std::function<void(const ServerConn&)> script;
    std::string reason;  // "" when the text depends on the system
  };
  const Case cases[] = {
      {"short body",
       [](const ServerConn& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"); },
       "unexpected EOF"},
      {"reset",
       [](const ServerConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
         // Gives the client time to take in the header and the five bytes, since a reset can make
         // the kernel drop data that has arrived but was not yet read.
         std::this_thread::sleep_for(milliseconds(50));
         c.Reset();
       },
       ""},
      {"bad chunk size",
       [](const ServerConn& c) {
         // The first chunk is sound and is delivered; "zz" then stands where a hexadecimal size is
         // due.
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\nzz\r\n");
       },
       "invalid byte in chunk length"},
      {"chunk without its line end",
       [](const ServerConn& c) {
         // After the five announced bytes comes "XX" where the chunk's CRLF belongs, so the reader
         // must check those two bytes and not just skip them.
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345XX3\r\nabc\r\n");
       },
       "malformed chunked encoding"},
      {"chunked body cut short",
       [](const ServerConn& c) {
         // The chunk promises 8 bytes and only 5 come before the connection ends, which must not
         // pass for a normal end.
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345");
       },
       "unexpected EOF"},
      {"gzip cut short",
       [](const ServerConn& c) {
         // Twenty bytes are the 10-byte gzip header, the 5-byte header of a stored block and
         // "12345". No length is sent, so at the http level the body ends properly and only the
         // decoder can tell that it is cut short.
         std::string gz = GzipStored("12345" + std::string(100, 'z'));
         c.Send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz.substr(0, 20));
       },
       "unexpected EOF"},
      {"gzip garbage",
       [](const ServerConn& c) {
         // Bytes after a finished member are taken as the start of another, so "garbage" fails as
         // a gzip header once "12345" has been delivered.
         c.Send(Reply(200, GzipStored("12345") + "garbage", "Content-Encoding: gzip\r\n"));
       },
       "gzip: incorrect header check"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
      tc.script(c);
      c.Shut();
    });
    auto transport = NewPlainHttpTransport(kLimit);
    HttpResponse resp;
    ASSERT_TRUE(transport->Do(Post(server.Url(), "{}"), &resp).ok());
    std::string got;
    Error err = ReadAll(*resp.body, &got);
    ASSERT_FALSE(err.ok());
    EXPECT_FALSE(err.AsSedgeway());
    if (!tc.reason.empty()) {
      EXPECT_EQ(err.Text(), tc.reason);
    }
    EXPECT_THAT(got, StartsWith("12345"));  // what did arrive is handed out first
    // The failure stays.
    EXPECT_EQ(ReadAll(*resp.body, &got).Text(), err.Text());
    resp.body->Close();
  }
}

// Each answer goes wrong before its header is usable, so the error comes from Do itself.
TEST(PlainHttpTransportTest, BrokenAnswersFailTheRequestLikeGo) {
  struct Case {
    const char* name;
    std::string answer;
    std::string reason;
  };
  // The first two cases differ only in whether anything arrived: no byte at all reads "EOF", a
  // part of a header reads "unexpected EOF".
  const Case cases[] = {
      {"closed before answering", "", "EOF"},
      {"closed within the header", "HTTP/1.1 200 OK\r\nContent-Le", "unexpected EOF"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "malformed HTTP response \"SSH-2.0-OpenSSH\""},
      {"bad status code", "HTTP/1.1 2000 OK\r\n\r\n", "malformed HTTP status code \"2000\""},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad Content-Length \"-1\""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "http: message cannot contain multiple Content-Length headers; got \"1\" and \"2\""},
      {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
       "unsupported transfer encoding: \"gzip\""},
      {"endless interim answers",
       [] {
         std::string s;
         // Ten interim answers and no final one. The transport must give up by counting them,
         // before it meets the end of the connection and reports that instead.
         for (int i = 0; i < 10; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
         return s;
       }(),
       "net/http: too many 1xx informational responses"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
      c.Send(tc.answer);
      c.Shut();
    });
    auto transport = NewPlainHttpTransport(kLimit);
    HttpResponse resp;
    Error err = transport->Do(Post(server.Url(), "{}"), &resp);
    EXPECT_EQ(err.Text(), "Post \"" + server.Url() + "\": " + tc.reason);
    // A failed request leaves no body, so the caller has nothing to close.
    EXPECT_EQ(resp.body, nullptr);
  }
}

TEST(PlainHttpTransportTest, ConnectionFailuresNameTheAddress) {
  std::string v4 = ClosedAddress();
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  // The password must not leak into the error: the quoted URL shows "xxxxx" for it, and the
  // dialled address carries no credentials.
  Error err = transport->Do(Post("http://user:pa55@" + v4 + "/api/query", "{}"), &resp);
  EXPECT_EQ(err.Text(), "Post \"http://user:xxxxx@" + v4 + "/api/query\": dial tcp " + v4 +
                            ": connect: connection refused");
  // Skipped where IPv6 loopback is not available, which ClosedAddress reports as an empty string.
  if (std::string v6 = ClosedAddress(/*ipv6=*/true); !v6.empty()) {
    err = transport->Do(Post("http://" + v6 + "/x", "{}"), &resp);
    EXPECT_EQ(err.Text(),
              "Post \"http://" + v6 + "/x\": dial tcp " + v6 + ": connect: connection refused");
  }

  // The last URL has no scheme at all. The error must name the scheme and not a refused
  // connection, so the check has to come before dialling.
  for (const char* url : {"https://127.0.0.1:1/x", "ftp://127.0.0.1/x", "127.0.0.1:8080/x"}) {
    SCOPED_TRACE(url);
    EXPECT_THAT(transport->Do(Post(url, "{}"), &resp).Text(),
                HasSubstr(": unsupported protocol scheme \""));
  }
  HttpRequest bad = Post("http://127.0.0.1:1/x", "{}");
  // Written out unchecked, this value would end its own line and put a second field on the wire,
  // so the request is refused.
  bad.headers.emplace_back("X-Bad", "a\r\nInjected: 1");
  EXPECT_EQ(transport->Do(bad, &resp).Text(),
            "Post \"http://127.0.0.1:1/x\": net/http: invalid header field value for \"X-Bad\"");
}

TEST(PlainHttpTransportTest, ReachesLocalhostAndBothFamilies) {
  SocketTestServer v4([](const ServerConn& c, const SeenRequest&) { c.Send(Reply(200, "hi")); });
  SocketTestServer v6([](const ServerConn& c, const SeenRequest&) { c.Send(Reply(200, "hi")); },
                      true, /*ipv6=*/true);
  // The mixed-case name goes through the system resolver. Where that yields ::1 first, the
  // transport has to go on to the IPv4 address, as this server listens only there.
  std::vector<std::pair<SocketTestServer*, std::string>> targets = {
      {&v4, v4.HostPort()}, {&v4, "LocalHost:" + std::to_string(v4.port())}};
  if (v6.ok()) targets.emplace_back(&v6, v6.HostPort());
  auto transport = NewPlainHttpTransport(kLimit);
  for (const auto& [server, host] : targets) {
    SCOPED_TRACE(host);
    HttpResponse resp;
    Error err = transport->Do(Post("http://" + host + "/api/query", "{}"), &resp);
    ASSERT_TRUE(err.ok()) << err.Text();
    std::string got;
    ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
    EXPECT_EQ(got, "hi");
    // The Host field repeats the address as the caller wrote it, letter case included.
    EXPECT_EQ(server->requests().back().Get("host"), host);
  }
}

// The percent escapes must be decoded before the base64 step: "us%40er" becomes "us@er" and
// "p%3Ass" becomes "p:ss". The credentials must then be missing from the Host field.
TEST(PlainHttpTransportTest, SendsCredentialsOfTheAddressAsBasicAuth) {
  SocketTestServer server([](const ServerConn& c, const SeenRequest&) { c.Send(Reply(200, "")); });
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  ASSERT_TRUE(
      transport->Do(Post("http://us%40er:p%3Ass@" + server.HostPort() + "/x", "{}"), &resp).ok());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Get("authorization"), "Basic dXNAZXI6cDpzcw==");  // "us@er:p:ss"
  EXPECT_EQ(seen[0].Get("host"), server.HostPort());
}

TEST(PlainHttpTransportTest, FollowsRedirectsBetweenLoopbackAddresses) {
  SocketTestServer other(
      [](const ServerConn& c, const SeenRequest&) { c.Send(Reply(200, "there")); });
  SocketTestServer server([&](const ServerConn& c, const SeenRequest& r) {
    if (r.target == "/a/old") {
      // A relative target replaces the last path segment: "new?x=1" seen from /a/old is
      // /a/new?x=1, which the next branch answers.
      c.Send(Reply(307, "moved", "Location: new?x=1\r\n"));
    } else if (r.target == "/a/new?x=1") {
      // A target that starts with "//" keeps the http scheme but changes the host, and
      // "/b/../final" must be reduced to "/final" before it is sent.
      c.Send(Reply(303, "see", "Location: //" + other.HostPort() + "/b/../final\r\n"));
    } else if (r.target == "/loop") {
      c.Send(Reply(302, "", "Location: /loop\r\n"));
    } else if (r.target == "/away") {
      c.Send(Reply(308, "go", "Location: https://example.com/secure\r\n"));
    } else {
      c.Send(Reply(300, "choices", "Location: /a/old\r\n"));
    }
  });
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  ASSERT_TRUE(transport->Do(Post(server.Url("/a/old"), "{\"q\":1}"), &resp).ok());
  EXPECT_EQ(resp.status, 200);
  std::string got;
  ASSERT_TRUE(ReadAll(*resp.body, &got).ok());
  EXPECT_EQ(got, "there");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");  // 307 keeps the method and the body
  EXPECT_EQ(seen[1].body, "{\"q\":1}");
  auto final_hop = other.requests();
  ASSERT_EQ(final_hop.size(), 1u);
  // After the 303 the request is a GET with neither body nor Content-Length, while the caller's
  // Content-Type is kept.
  EXPECT_EQ(final_hop[0].raw, "GET /final HTTP/1.1\r\nHost: " + other.HostPort() +
                                  "\r\nContent-Type: application/json\r\n"
                                  "Accept-Encoding: gzip\r\n\r\n");

  // Redirects it does not follow come back as the answer.
  for (const char* path : {"/away", "/other"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(transport->Do(Post(server.Url(path), "{}"), &resp).ok());
    EXPECT_EQ(resp.status, std::string(path) == "/away" ? 308 : 300);
    EXPECT_NE(resp.Header("Location"), "");
    resp.body->Close();
  }

  // The server has already counted the requests of the steps above, so only the difference belongs
  // to the loop.
  size_t before = server.requests().size();
  Error err = transport->Do(Post(server.Url("/loop"), "{}"), &resp);
  EXPECT_EQ(err.Text(), "Post \"" + server.Url("/loop") + "\": stopped after 10 redirects");
  // The first request plus ten followed redirects make 11; the redirect in the eleventh answer is
  // the one refused.
  EXPECT_EQ(server.requests().size() - before, 11u);
}

// The limit is a single span from the start of Do to the end of the body, not one that begins
// again with each phase or each byte received.
TEST(PlainHttpTransportTest, AttemptLimitCoversEveryPhase) {
  struct Case {
    const char* name;
    std::function<void(SocketTestServer*, const ServerConn&)> script;
    bool in_body;
  };
  // The trickling peers send every 20 ms for up to 200 rounds, about 4 seconds. A limit restarted
  // by each arrival would overrun the 3 seconds allowed below. Their loops stop early once Send
  // fails because the client has gone.
  const Case cases[] = {
      {"silent", [](SocketTestServer* s, const ServerConn&) { s->Stall(); }, false},
      {"header trickles",
       [](SocketTestServer*, const ServerConn& c) {
         c.Send("HTTP/1.1 200 OK\r\n");
         for (int i = 0; i < 200 && c.Send("X: y\r\n"); ++i) {
           std::this_thread::sleep_for(milliseconds(20));
         }
       },
       false},
      {"body stalls",
       [](SocketTestServer* s, const ServerConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
         s->Stall();
       },
       true},
      {"body trickles",
       [](SocketTestServer*, const ServerConn& c) {
         c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
         for (int i = 0; i < 200 && c.Send("x"); ++i) {
           std::this_thread::sleep_for(milliseconds(20));
         }
       },
       true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The handler needs the server it belongs to, which does not exist yet when the lambda is
    // written. It captures this pointer by reference, so the pointer has to be set before the
    // first request goes out.
    SocketTestServer* self = nullptr;
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) { tc.script(self, c); });
    self = &server;
    auto transport = NewPlainHttpTransport(milliseconds(300));
    auto start = Clock::now();
    HttpResponse resp;
    Error err = transport->Do(Post(server.Url(), "{}"), &resp);
    // With a stalled body Do returns normally after the header, and what is left of the same 300
    // ms then runs out inside ReadAll, with a different text.
    if (tc.in_body) {
      ASSERT_TRUE(err.ok()) << err.Text();
      std::string got;
      err = ReadAll(*resp.body, &got);
      EXPECT_THAT(got, StartsWith("partial"));
      EXPECT_EQ(err.Text(),
                "context deadline exceeded (Client.Timeout or context cancellation while reading "
                "body)");
      resp.body->Close();
    } else {
      EXPECT_EQ(err.Text(), "Post \"" + server.Url() +
                                "\": context deadline exceeded (Client.Timeout exceeded while "
                                "awaiting headers)");
    }
    auto took = Clock::now() - start;
    // Slightly less than 300 ms, to leave room for timer rounding.
    EXPECT_GE(took, milliseconds(290));
    EXPECT_LT(took, seconds(3));
  }
}

// A loopback listener whose backlog is full, so that a new connection never
// completes: the kernel drops its handshake.
class BlackHole {
 public:
  // The address is bound with port 0, so the kernel picks a free port. getsockname then writes the
  // real one back into addr, which the connects below reuse, so it has to run before them.
  BlackHole() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Linux still queues a connection with a backlog of 0, which is why several are opened below
    // to fill it.
    listen(listen_fd_, 0);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the backlog with connections nobody accepts.
    for (int i = 0; i < 8; ++i) {
      // Non-blocking, because connects beyond the backlog do not complete and a blocking one would
      // hang the constructor.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // The sockets must stay open as long as the hole is in use, so they are closed only in the
      // destructor.
      held_.push_back(fd);
    }
    // Lets the handshakes that do fit finish, so that the queue is full before a test dials.
    std::this_thread::sleep_for(milliseconds(100));
  }
  ~BlackHole() {
    for (int fd : held_) close(fd);
    close(listen_fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/query"; }

 private:
  int listen_fd_;
  int port_;
  std::vector<int> held_;
};

// Covers both ways a context can end, by Cancel and by its deadline, in each of the three places
// where the transport can block.
TEST(PlainHttpTransportTest, ContextEndsTheExchangeAtOnce) {
  enum Phase { kConnect, kHeaders, kBody };
  struct Case {
    const char* name;
    Phase phase;
    bool deadline;  // end by the context's deadline instead of Cancel
  };
  const Case cases[] = {
      {"cancel in connect", kConnect, false},
      {"deadline in connect", kConnect, true},
      {"cancel awaiting headers", kHeaders, false},
      {"deadline awaiting headers", kHeaders, true},
      {"cancel in body", kBody, false},
      {"deadline in body", kBody, true},
  };
  BlackHole hole;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    SocketTestServer* self = nullptr;
    SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
      if (tc.phase == kBody) c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
      self->Stall();
    });
    self = &server;
    auto start = Clock::now();
    // Both variants end 200 ms after the start, which leaves time to reach the phase under test.
    Context ctx = tc.deadline ? Context(start + milliseconds(200)) : Context();
    std::thread canceler;
    if (!tc.deadline) {
      canceler = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(200));
        ctx.Cancel();
      });
    }
    auto transport = NewPlainHttpTransport(kLimit);
    HttpResponse resp;
    std::string url = tc.phase == kConnect ? hole.Url() : server.Url();
    Error err = transport->Do(Post(url, "{}", &ctx), &resp);
    if (tc.phase == kBody) {
      ASSERT_TRUE(err.ok()) << err.Text();
      std::string got;
      err = ReadAll(*resp.body, &got);
      resp.body->Close();
    }
    // The thread uses ctx by reference and must be joined before either of them goes out of scope.
    if (canceler.joinable()) canceler.join();
    EXPECT_LT(Clock::now() - start, seconds(2));
    std::string reason = tc.deadline ? "context deadline exceeded" : "context canceled";
    // An error from reading the body has no "Post" prefix. Neither form carries the
    // "Client.Timeout" remark, which belongs to the transport's own limit.
    EXPECT_EQ(err.Text(), tc.phase == kBody ? reason : "Post \"" + url + "\": " + reason);
  }
}

TEST(PlainHttpTransportTest, EndedContextSendsNothing) {
  SocketTestServer server([](const ServerConn& c, const SeenRequest&) { c.Send(Reply(200, "")); });
  Context ctx;
  ctx.Cancel();
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  Error err = transport->Do(Post(server.Url(), "{}", &ctx), &resp);
  EXPECT_EQ(err.Text(), "Post \"" + server.Url() + "\": context canceled");
  // Gives a connection opened by mistake time to be counted by the server before the check.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(server.connections(), 0);
}

TEST(PlainHttpTransportTest, PeerThatStopsReadingIsAnErrorNotASignal) {
  // The server answers at once and goes without reading the large request.
  SocketTestServer server([](const ServerConn& c, const SeenRequest&) { c.Reset(); },
                          /*read_requests=*/false);
  auto transport = NewPlainHttpTransport(kLimit);
  HttpResponse resp;
  // 32 MiB is meant to exceed what the socket buffers take, so the client is still sending when
  // the reset comes. By default, writing to such a socket raises SIGPIPE, which would kill the
  // test process before the next line.
  Error err = transport->Do(Post(server.Url(), std::string(32 << 20, 'x')), &resp);
  ASSERT_FALSE(err.ok());
  // Only the prefix is compared, as the reason depends on which socket call notices the reset.
  EXPECT_THAT(err.Text(), StartsWith("Post \"" + server.Url() + "\": "));
}

// Searches the process's own memory map, which Linux lists with file paths, so "libz.so" also
// matches a name with a version after it. If the map cannot be opened the answer is false.
bool Mapped(const char* library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) return true;
  }
  return false;
}

// Runs in a fresh process, so that no earlier test has loaded the library.
TEST(PlainHttpTransportDeathTest, LoadsZlibOnlyForAGzipAnswer) {
  // The "threadsafe" style runs the test program again for the child, whereas a mere fork would
  // inherit the libraries already loaded by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed, from 2 (zlib mapped at the start) to 7 (still not
  // mapped after the gzip answer); 0 is success. ReadAll appends, so got holds "plain" and then
  // "plainz". _Exit leaves without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        if (Mapped("libz.so")) std::_Exit(2);
        SocketTestServer server([](const ServerConn& c, const SeenRequest& r) {
          c.Send(r.target == "/gz" ? Reply(200, GzipStored("z"), "Content-Encoding: gzip\r\n")
                                   : Reply(200, "plain"));
        });
        auto transport = NewPlainHttpTransport(kLimit);
        std::string got;
        HttpResponse resp;
        if (!transport->Do(Post(server.Url("/plain"), "{}"), &resp).ok()) std::_Exit(3);
        if (!ReadAll(*resp.body, &got).ok() || Mapped("libz.so")) std::_Exit(4);
        if (!transport->Do(Post(server.Url("/gz"), "{}"), &resp).ok()) std::_Exit(5);
        if (!ReadAll(*resp.body, &got).ok() || got != "plainz") std::_Exit(6);
        std::_Exit(Mapped("libz.so") ? 0 : 7);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sedgeway
