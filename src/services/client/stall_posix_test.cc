// The per-attempt limit end to end: the client over the real libcurl
// transport against a loopback server that stops answering, with a short
// limit and a fake clock for the back-off. The server uses POSIX sockets;
// the Windows build meets its transport end to end under Wine (tests/wine).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/fake_env.h"
#include "services/client/client.h"
#include "services/client/curl_transport.h"
#include "services/client/fake_clock.h"
#include "services/client/socket_test_server.h"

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
  static const FakeEnvironment kNoVariables;
  return Client::New("tok", "http://" + server.HostPort(), false, kNoVariables, clock,
                     std::move(transport));
}

TEST(ClientStallTest, DefaultAttemptLimitIsThirtySeconds) {
  EXPECT_EQ(CurlTransportOptions().attempt_limit, seconds(30));
}

// Both stalls run at once, so that the test spends the limit once.
TEST(ClientStallTest, StallsEndTheAttemptAtTheLimit) {
  // A service that says nothing within the limit is tried again, once, after
  // the back-off, and the second answer is the result.
  std::atomic<int> seen{0};
  SocketTestServer silent_once([&](const ServerConn& c, const SeenRequest&) {
    if (seen++ == 0) {
      silent_once.Stall();
      return;
    }
    c.Send(Reply(R"({"status":"success","matches":[{"message":"second attempt"}]})"));
  });
  FakeClock head_clock;
  auto head_client = ClientFor(silent_once, head_clock);
  Error head_err;
  QueryAnswer head_answer;
  SteadyClock::duration head_elapsed{};
  std::thread head([&] {
    Context ctx;
    const auto start = SteadyClock::now();
    head_err =
        head_client->FetchQuery(ctx, QueryParams{"x", "", "", 10, "", "", "high"}, &head_answer);
    head_elapsed = SteadyClock::now() - start;
  });

  // A body that stops half-way fails its attempt at the limit like a silent
  // service: it is tried again after the back-off, and the second answer is
  // the result.
  std::atomic<int> body_seen{0};
  SocketTestServer half_body([&](const ServerConn& c, const SeenRequest&) {
    if (body_seen++ == 0) {
      c.Send(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
          R"({"status":"succ)");
      half_body.Stall();
      return;
    }
    c.Send(Reply(R"({"status":"success","values":[["second attempt"]]})"));
  });
  FakeClock body_clock;
  auto body_client = ClientFor(half_body, body_clock);
  Context ctx;
  PowerQueryAnswer body_answer;
  Error body_err =
      body_client->FetchPowerQuery(ctx, PowerQueryParams{"x", "1h", "", "high"}, &body_answer);
  head.join();

  ASSERT_TRUE(head_err.ok()) << head_err.Text();
  ASSERT_EQ(head_answer.EventCount(), 1u);
  head_answer.ForEachEvent([](const LogEvent& e) { EXPECT_EQ(e.Message, "second attempt"); });
  EXPECT_EQ(silent_once.requests().size(), 2u);
  EXPECT_EQ(head_clock.waits().size(), 1u);  // one back-off, not spent
  EXPECT_GE(head_elapsed, kShortLimit);      // the first attempt had its whole limit
  EXPECT_LT(head_elapsed, seconds(10));

  ASSERT_TRUE(body_err.ok()) << body_err.Text();
  int rows = 0;
  body_answer.ForEachRow([&](const std::vector<Cell>* cells) {
    ++rows;
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->at(0).text, "second attempt");
  });
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(half_body.requests().size(), 2u);
  EXPECT_EQ(body_clock.waits().size(), 1u);
}

}  // namespace
}  // namespace sedgeway
