// The per-attempt limit end to end: the client over the real libcurl
// transport against a loopback server that stops answering, with a short
// limit and a fake clock for the back-off.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "client/client.h"
#include "client/curl_transport.h"
#include "client/fake_clock.h"
#include "client/socket_test_server.h"

namespace sedgeway {
namespace {

using std::chrono::seconds;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kShortLimit = seconds(1);

std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::unique_ptr<Client> ClientFor(const SocketTestServer& server, const FakeClock& clock) {
  CurlTransportOptions transport;
  transport.attempt_limit = kShortLimit;
  transport.env = [](const char*) { return std::string(); };
  auto client = Client::New("tok", "http://" + server.HostPort(), false, std::move(transport));
  client->set_clock(clock);
  return client;
}

TEST(ClientStallTest, DefaultAttemptLimitIsThirtySeconds) {
  EXPECT_EQ(CurlTransportOptions().attempt_limit, seconds(30));
}

// A service that says nothing within the limit is tried again, once, after the
// back-off, and the second answer is the result.
TEST(ClientStallTest, StallBeforeTheAnswerIsRetried) {
  std::atomic<int> seen{0};
  SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
    if (seen++ == 0) {
      server.Stall();
      return;
    }
    c.Send(Reply(R"({"status":"success","matches":[{"message":"second attempt"}]})"));
  });
  FakeClock clock;
  auto client = ClientFor(server, clock);
  Context ctx;
  QueryResponse answer;
  const auto start = SteadyClock::now();
  Error err = client->Query(ctx, QueryParams{"x", "", "", 10, "", "", "high"}, &answer);
  const auto elapsed = SteadyClock::now() - start;
  ASSERT_TRUE(err.ok()) << err.Text();
  ASSERT_TRUE(answer.Matches.has_value());
  ASSERT_EQ(answer.Matches->size(), 1u);
  EXPECT_EQ(answer.Matches->at(0).Message, "second attempt");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(clock.waits().size(), 1u);  // one back-off, not spent
  EXPECT_GE(elapsed, kShortLimit);      // the first attempt was given its whole limit
  EXPECT_LT(elapsed, seconds(10));
}

// A body that stops half-way is not resent (the request may have had
// effects): one request, and a network error naming the read.
TEST(ClientStallTest, StallInTheBodyFailsTheRead) {
  SocketTestServer server([&](const ServerConn& c, const SeenRequest&) {
    c.Send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
        R"({"status":"succ)");
    server.Stall();
  });
  FakeClock clock;
  auto client = ClientFor(server, clock);
  Context ctx;
  PowerQueryAnswer answer;
  Error err = client->FetchPowerQuery(ctx, PowerQueryParams{"x", "1h", "", "high"}, &answer);
  ASSERT_NE(err.AsSedgeway(), nullptr) << err.Text();
  EXPECT_EQ(err.AsSedgeway()->type(), kNetworkError);
  EXPECT_EQ(err.AsSedgeway()->message(), "failed to read response body");
  EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 3);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(clock.waits().empty());
}

}  // namespace
}  // namespace sedgeway
