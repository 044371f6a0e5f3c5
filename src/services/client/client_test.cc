/*
 * Drives the client's request path without a network: a test queues scripted replies on a fake
 * transport, makes one call, then inspects the requests sent, the waits recorded, the state of the
 * bodies and the log. Replies are consumed in the order queued, one per attempt, so the queue has
 * to be filled before the call. Calls through MakeRequest get the final body back still open,
 * while calls through FetchQuery have it read inside the attempt, so a failed read can count as a
 * failed attempt. Cases that differ build their own client, so queue, waits and policy do not leak
 * between them. The size cap is tested over a separate transport whose body has no end.
 */
#include "services/client/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/client/client_test_support.h"
#include "services/client/fake_clock.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

// The keys go in out of alphabetical order and one value holds "<", so a test that compares the
// sent bytes sees both the sorting and the escaping.
JSONObject Payload() {
  JSONObject p;
  p.Set("queryType", JSONValue::String("log"));
  p.Set("filter", JSONValue::String("a<b"));
  return p;
}

// Sends one request with the default payload; keeps the response.
Error Send(TestClient& t, HTTPResponse* response, Context* ctx = nullptr) {
  // Callers that pass no context get a fresh one with no deadline, which nothing cancels; it lasts
  // only for this call.
  Context local;
  return t.client().MakeRequest(ctx ? *ctx : local, "query", Payload(), response);
}

// Kind and message must match exactly, not as substrings. The ASSERT returns from this helper
// alone, not from the calling test, so a caller that goes on to use AsSedgeway() still runs after
// a failure here.
void ExpectError(const Error& err, std::string_view kind, const std::string& message) {
  ASSERT_NE(err.AsSedgeway(), nullptr) << err.Text();
  EXPECT_EQ(err.AsSedgeway()->type(), kind);
  EXPECT_EQ(err.AsSedgeway()->message(), message);
}

// The settings hand over token and server resolved (environment and default
// included); the client only trims the slash.
TEST(ClientConstructionTest, OneTrailingSlashGoes) {
  const struct {
    const char* server;
    const char* want;
  } cases[] = {
      {"https://a.test/", "https://a.test"},
      {"https://a.test//", "https://a.test/"},
      {"https://a.test", "https://a.test"},
  };
  for (const auto& c : cases) {
    TestClient t(false, kTestToken, c.server);
    EXPECT_EQ(t.client().server(), c.want) << c.server;
  }
}

TEST(MakeRequestTest, PostsTheSortedPayloadWithTheToken) {
  TestClient t(false, kTestToken, "https://a.test//");
  t.fake().Push(FakeReply::Ok("body"));
  JSONObject payload = Payload();
  // A "token" set by the caller must lose to the client's own token, which is the one expected in
  // the body.
  payload.Set("token", JSONValue::String("caller's"));
  payload.Set("zeta", JSONValue::Bool(true));
  HTTPResponse response;
  Context ctx;
  ASSERT_TRUE(t.client().MakeRequest(ctx, "powerQuery", payload, &response).ok());

  const std::vector<HTTPRequest> requests = t.fake().requests();
  ASSERT_EQ(requests.size(), 1u);
  const HTTPRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://a.test//api/powerQuery");
  EXPECT_EQ(r.headers, (std::vector<Header>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(r.body, std::string(R"({"filter":"a\u003cb","queryType":"log","token":")") +
                        kTestToken + R"(","zeta":true})");
  // The transport must receive the caller's own context, not a copy, or a later Cancel() would not
  // reach the running request.
  EXPECT_EQ(r.ctx, &ctx);
  // The body of a successful response is the caller's, unread and open.
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(t.fake().bodies().at(0).read, 0u);
  EXPECT_FALSE(t.fake().bodies().at(0).closed);
}

TEST(MakeRequestTest, MissingTokenFailsBeforeAnythingElse) {
  // Token and server are both bad here, so getting the token error shows that the token is checked
  // before the URL.
  TestClient t(false, "", "http://a b");
  HTTPResponse response;
  Error err = Send(t, &response);
  ExpectError(err, kAuthError, "API token is required");
  EXPECT_EQ(err.AsSedgeway()->suggestion(),
            "Please check your API token. You can find API tokens at https://app.scalyr.com/keys");
  EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 4);
  EXPECT_TRUE(t.fake().requests().empty());
}

TEST(MakeRequestTest, UnparsableServerIsAConfigErrorWithoutThePassword) {
  // The server text is quoted back in the error as given, except that a password in it is
  // replaced: "user:hunter2@" is shown as "user:xxxxx@". The check on the full text below also
  // covers the cause.
  const struct {
    const char* server;
    const char* shown;
  } cases[] = {
      {"http://a b", "http://a b"},
      {"://logs.test", "://logs.test"},
      {"https://user:hunter2@a b", "https://user:xxxxx@a b"},
  };
  for (const auto& c : cases) {
    TestClient t(false, kTestToken, c.server);
    HTTPResponse response;
    Error err = Send(t, &response);
    ExpectError(err, kConfigError, std::string("invalid server URL '") + c.shown + "'");
    // The parse failure is kept as the cause, so the full error text carries more than the message
    // compared above.
    EXPECT_TRUE(err.AsSedgeway()->cause()) << c.server;
    EXPECT_THAT(err.Text(), Not(HasSubstr("hunter2")));
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 5);
    EXPECT_TRUE(t.fake().requests().empty());
  }
}

TEST(MakeRequestTest, RetriesTransientStatusesUntilOneSucceeds) {
  TestClient t;
  t.fake().Push(FakeReply::Status(503, "busy"));
  t.fake().Push(FakeReply::Status(429, "slow down"));
  t.fake().Push(FakeReply::Status(500, "oops"));
  t.fake().Push(FakeReply::Ok("done"));
  HTTPResponse response;
  ASSERT_TRUE(Send(t, &response).ok());
  EXPECT_EQ(response.status, 200);

  ASSERT_EQ(t.waits().size(), 3u);
  // Upper bounds only, as a wait may fall anywhere between zero and its cap. The cap doubles with
  // each retry: 200 ms, then 400 ms, then 800 ms.
  const nanoseconds caps[] = {milliseconds(200), milliseconds(400), milliseconds(800)};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(t.waits()[i].count(), 0);
    EXPECT_LE(t.waits()[i], caps[i]);
  }
  // Every attempt sends the same bytes; the retried bodies were read to their
  // end and closed.
  const auto bodies = t.SentBodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (const auto& b : bodies) EXPECT_EQ(b, bodies[0]);
  const auto states = t.fake().bodies();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(states[i].closed && states[i].fully_read()) << i;
  }
  // The successful answer is the caller's to read and close, so it must be the one body still
  // open.
  EXPECT_FALSE(states[3].closed);
}

TEST(MakeRequestTest, GivesUpAfterTheLastAttempt) {
  for (bool verbose : {false, true}) {
    CapturedLog log;
    TestClient t(verbose);
    // The default budget is three retries after the first attempt, so four replies are used with
    // three waits between them. Numbering the bodies 0 to 3 lets the verbose message prove that it
    // quotes the last one.
    for (int i = 0; i < 4; ++i)
      t.fake().Push(FakeReply::Status(503, "upstream down " + std::to_string(i)));
    HTTPResponse response;
    Error err = Send(t, &response);
    // The body text shows only in verbose mode, from the last response.
    ExpectError(err, kNetworkError,
                verbose ? "server returned status 503 after 4 attempts: upstream down 3"
                        : "server returned status 503 after 4 attempts");
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 3);
    EXPECT_EQ(t.fake().requests().size(), 4u);
    EXPECT_EQ(t.waits().size(), 3u);
    EXPECT_TRUE(t.fake().AllBodiesClosed());
    for (const auto& b : t.fake().bodies()) EXPECT_TRUE(b.fully_read());
  }
}

TEST(MakeRequestTest, VerboseExcerptIsBoundedAndOmittedWhenEmpty) {
  {
    TestClient t(true);
    RetryPolicy once;
    // With no retries the first 502 is also the last attempt, so a single reply is enough to reach
    // the final error.
    once.MaxRetries = 0;
    t.client().set_retry_policy(once);
    t.fake().Push(FakeReply::Status(502, std::string(600, 'x')));
    HTTPResponse response;
    Error err = Send(t, &response);
    ExpectError(err, kNetworkError,
                "server returned status 502 after 1 attempts: " + std::string(512, 'x'));
    // The excerpt stops at 512 of the 600 bytes, but the rest of the body must still be read to
    // its end.
    EXPECT_TRUE(t.fake().bodies().at(0).fully_read());
  }
  {
    TestClient t(true);
    // Empty bodies: even in verbose mode the message ends after "attempts", with no colon and
    // nothing behind it.
    for (int i = 0; i < 4; ++i) t.fake().Push(FakeReply::Status(503));
    HTTPResponse response;
    ExpectError(Send(t, &response), kNetworkError, "server returned status 503 after 4 attempts");
  }
}

TEST(MakeRequestTest, OtherStatusesAreReturnedAtOnce) {
  // The list includes the neighbours of the retried statuses: 428 beside 429, 499 just below the
  // 5xx range and 600 just above it. An error status such as 401 still gives an ok Error here;
  // judging it is left to the caller.
  for (int status : {200, 204, 301, 400, 401, 403, 404, 428, 499, 600}) {
    TestClient t;
    t.fake().Push(FakeReply::Status(status, "answer"));
    HTTPResponse response;
    ASSERT_TRUE(Send(t, &response).ok()) << status;
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(t.fake().requests().size(), 1u) << status;
    EXPECT_TRUE(t.waits().empty());
  }
}

TEST(MakeRequestTest, RetryAfterReplacesTheBackoff) {
  const auto in_two_minutes = [] {
    // An IMF-fixdate two minutes from now.
    std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + 120;
    // to_time_t drops to whole seconds or rounds, and the date format has no fraction, so the wait
    // computed from this text can differ from 120 seconds by a little.
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(text);
  }();
  const struct {
    std::string retry_after;
    // Where the header is usable, min equals max and the wait is exact. Where it gives no positive
    // wait ("0", unreadable text, a past date), the range is that of the ordinary first back-off,
    // zero to 200 ms.
    nanoseconds min, max;
  } cases[] = {
      {"5", seconds(5), seconds(5)},
      {"30", seconds(10), seconds(10)},  // capped at MaxDelay
      {"0", nanoseconds(0), milliseconds(200)},
      {"later", nanoseconds(0), milliseconds(200)},
      {"Wed, 01 Jan 2020 00:00:00 GMT", nanoseconds(0), milliseconds(200)},  // past
      {in_two_minutes, seconds(10), seconds(10)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", seconds(10), seconds(10)},  // far ahead: capped
  };
  for (const auto& c : cases) {
    TestClient t;
    FakeReply busy = FakeReply::Status(429);
    // The name is in lower case here and written "Retry-After" further down; the header has to be
    // found in both spellings.
    busy.headers = {{"retry-after", c.retry_after}};
    t.fake().Push(busy);
    t.fake().Push(FakeReply::Ok("{}"));
    HTTPResponse response;
    ASSERT_TRUE(Send(t, &response).ok());
    ASSERT_EQ(t.waits().size(), 1u);
    EXPECT_GE(t.waits()[0], c.min) << c.retry_after;
    EXPECT_LE(t.waits()[0], c.max) << c.retry_after;
  }

  // An HTTP-date below the cap is waited out to the second.
  TestClient t;
  // Under the default policy the 120 seconds would be cut to 10, so the cap is raised to an hour
  // to let the full wait show.
  RetryPolicy patient;
  patient.MaxDelay = std::chrono::hours(1);
  t.client().set_retry_policy(patient);
  FakeReply busy = FakeReply::Status(503);
  busy.headers = {{"Retry-After", in_two_minutes}};
  t.fake().Push(busy);
  t.fake().Push(FakeReply::Ok("{}"));
  HTTPResponse response;
  ASSERT_TRUE(Send(t, &response).ok());
  ASSERT_EQ(t.waits().size(), 1u);
  // The range is wide below 120 seconds because time passes between building the date and reading
  // it, and one second wide above for the rounding.
  EXPECT_GT(t.waits()[0], seconds(110));
  EXPECT_LE(t.waits()[0], seconds(121));
}

TEST(MakeRequestTest, RetryPolicyLimits) {
  // A negative retry count acts as zero: the first attempt is still made, and the error speaks of
  // one attempt.
  for (int64_t max_retries : {int64_t{0}, int64_t{-3}}) {
    TestClient t;
    RetryPolicy policy;
    policy.MaxRetries = max_retries;
    t.client().set_retry_policy(policy);
    t.fake().Push(FakeReply::Status(503));
    HTTPResponse response;
    ExpectError(Send(t, &response), kNetworkError, "server returned status 503 after 1 attempts");
    EXPECT_EQ(t.fake().requests().size(), 1u);
  }
  TestClient t;
  RetryPolicy no_wait;
  // A zero base delay makes each back-off zero, yet the three waits are still asked of the clock
  // and recorded as zeros.
  no_wait.BaseDelay = nanoseconds(0);
  t.client().set_retry_policy(no_wait);
  for (int i = 0; i < 3; ++i) t.fake().Push(FakeReply::Status(500));
  t.fake().Push(FakeReply::Ok("{}"));
  HTTPResponse response;
  ASSERT_TRUE(Send(t, &response).ok());
  EXPECT_EQ(t.waits(), std::vector<nanoseconds>(3, nanoseconds(0)));
}

TEST(MakeRequestTest, TransportErrors) {
  {
    TestClient t;
    for (int i = 0; i < 4; ++i)
      t.fake().Push(FakeReply::Fail("connection refused " + std::to_string(i)));
    HTTPResponse response;
    Error err = Send(t, &response);
    ExpectError(err, kNetworkError, "failed to execute request");
    // The numbered failures run from 0 to 3, so the cause must be that of the last attempt, not
    // the first.
    EXPECT_EQ(err.AsSedgeway()->cause().Text(), "connection refused 3");
    EXPECT_EQ(t.fake().requests().size(), 4u);
    EXPECT_EQ(t.waits().size(), 3u);
  }
  {
    TestClient t;
    // A transport failure and a 503 in the same call: both are retried by the same loop, and the
    // third attempt succeeds.
    t.fake().Push(FakeReply::Fail("reset"));
    t.fake().Push(FakeReply::Status(503));
    t.fake().Push(FakeReply::Ok("{}"));
    HTTPResponse response;
    ASSERT_TRUE(Send(t, &response).ok());
    EXPECT_EQ(t.fake().requests().size(), 3u);
  }
}

// An answer whose read fails once its header is in: the bytes that came,
// then the transport's reason.
FakeReply Cut(std::string part, std::string why) {
  // The reply has status 200, so nothing but the read error can make the attempt fail.
  FakeReply r = FakeReply::Ok(std::move(part));
  r.read_error = Error::Plain(std::move(why));
  return r;
}

// The message is pasted into the JSON as it is, so it must hold no quote, backslash or control
// character.
std::string Events(const std::string& message) {
  return R"({"status":"success","matches":[{"message":")" + message + R"("}]})";
}

// An answer cut short (a reset or a short body after the header) is one
// failed attempt of the same budget as a reset before the header or a 5xx,
// with the same back-off and log line, and its place in the gate is given
// back; the answer used is the one that came whole.
TEST(FetchTest, AnswerCutShortIsRetriedWithinTheBudget) {
  CapturedLog log;
  TestClient t(true);
  AdaptiveGate gate(2);
  t.client().set_request_gate(&gate);
  // Three kinds of failure in a row: a body that breaks off midway, a failure before any header,
  // and a header followed by no body bytes at all. Together they use up the three retries, so the
  // whole answer arrives on the last attempt allowed.
  t.fake().Push(Cut(R"({"status":"success","matches":[{"message":"partial-event)",
                    "transfer closed with 40 bytes remaining to read"));
  t.fake().Push(FakeReply::Fail("Connection reset by peer"));
  t.fake().Push(Cut("", "Recv failure: Connection reset by peer"));
  t.fake().Push(FakeReply::Ok(Events("whole")));
  Context ctx;
  QueryAnswer answer;
  const Error err = t.client().FetchQuery(ctx, QueryParams{}, &answer);
  ASSERT_TRUE(err.ok()) << err.Text();
  std::vector<std::string> messages;
  answer.ForEachEvent([&](const LogEvent& e) { messages.push_back(e.Message); });
  EXPECT_EQ(messages, std::vector<std::string>{"whole"});

  const auto bodies = t.SentBodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (const auto& b : bodies) EXPECT_EQ(b, bodies[0]);
  ASSERT_EQ(t.waits().size(), 3u);
  const nanoseconds caps[] = {milliseconds(200), milliseconds(400), milliseconds(800)};
  for (size_t i = 0; i < 3; ++i) EXPECT_LE(t.waits()[i], caps[i]) << i;
  EXPECT_TRUE(t.fake().AllBodiesClosed());
  // Zero in flight shows that each attempt, failed ones included, gave its place back. The limit
  // stays at 2 because cut answers and resets must not narrow the gate.
  EXPECT_EQ(gate.in_flight(), 0);
  EXPECT_EQ(gate.limit(), 2);

  const std::string& out = log.text();
  EXPECT_THAT(out, HasSubstr(R"(msg="Transient network error, will retry" attempt=1 )"
                             R"(error="transfer closed with 40 bytes remaining to read")"));
  EXPECT_THAT(out, HasSubstr(R"(msg="Transient network error, will retry" attempt=3 )"
                             R"(error="Recv failure: Connection reset by peer")"));
  // Only the whole answer reaches the log.
  EXPECT_THAT(out, Not(HasSubstr("partial-event")));
  EXPECT_THAT(out, HasSubstr(R"(msg="API response received")"));
}

// When the budget runs out the error is the last attempt's: an answer cut
// short says so, with the transport's reason as its cause.
TEST(FetchTest, LastAttemptDecidesTheErrorWhenTheBudgetRunsOut) {
  // The cut and the reset carry different reasons, so the cause checked below identifies which
  // attempt the error came from.
  const FakeReply cut =
      Cut(R"({"status":"succ)", "transfer closed with 90 bytes remaining to read");
  const FakeReply reset = FakeReply::Fail("Connection reset by peer");
  const struct {
    const char* name;
    std::vector<FakeReply> replies;
    int64_t max_retries;
    std::string message;
    std::string cause;
  } cases[] = {
      {"cut every time",
       {cut, cut, cut, cut},
       3,
       "answer was cut short after 4 attempts",
       "transfer closed with 90 bytes remaining to read"},
      {"resets, then a cut",
       {reset, reset, reset, cut},
       3,
       "answer was cut short after 4 attempts",
       "transfer closed with 90 bytes remaining to read"},
      {"cuts, then a reset",
       {cut, cut, cut, reset},
       3,
       "failed to execute request",
       "Connection reset by peer"},
      {"no retries",
       {cut},
       0,
       "answer was cut short after 1 attempts",
       "transfer closed with 90 bytes remaining to read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient t;
    RetryPolicy policy;
    policy.MaxRetries = c.max_retries;
    t.client().set_retry_policy(policy);
    for (const FakeReply& r : c.replies) t.fake().Push(r);
    Context ctx;
    QueryAnswer answer;
    // A marker set before the call: it must survive, since a failed fetch may not write to the
    // caller's answer.
    answer.Header.Status = "untouched";
    const Error err = t.client().FetchQuery(ctx, QueryParams{}, &answer);
    ExpectError(err, kNetworkError, c.message);
    EXPECT_EQ(err.AsSedgeway()->cause().Text(), c.cause);
    EXPECT_EQ(err.AsSedgeway()->GetExitCode(), 3);
    EXPECT_EQ(answer.Header.Status, "untouched");
    EXPECT_EQ(t.fake().requests().size(), c.replies.size());
    // Together with the request count this shows that the budget was used exactly: no reply left
    // over and no attempt beyond the queue.
    EXPECT_EQ(t.fake().pending_replies(), 0u);
    EXPECT_TRUE(t.fake().AllBodiesClosed());
  }
}

// A read that fails because the run is ending is no transient failure.
TEST(FetchTest, ReadEndedWithTheContextIsNotRetried) {
  TestClient t;
  Context ctx;
  // The context is cancelled while the transport call is running, so the header still arrives but
  // the context has already ended when the body read fails.
  t.fake().set_on_do([&ctx](const HTTPRequest&) { ctx.Cancel(); });
  t.fake().Push(Cut(R"({"status":"succ)", "context canceled"));
  QueryAnswer answer;
  const Error err = t.client().FetchQuery(ctx, QueryParams{}, &answer);
  // The error is the plain read failure, not "answer was cut short", which is kept for cuts that
  // count against the retry budget.
  ExpectError(err, kNetworkError, "failed to read response body");
  EXPECT_EQ(t.fake().requests().size(), 1u);
  EXPECT_TRUE(t.waits().empty());
  EXPECT_TRUE(t.fake().AllBodiesClosed());
}

TEST(MakeRequestTest, CancellationDuringABackoffWaitEndsTheCallAtOnce) {
  TestClient t;
  // The wait has to take real time here, or there would be nothing for the other thread to
  // interrupt.
  t.UseRealSleep();
  FakeReply busy = FakeReply::Status(503, "busy");
  // Ten seconds is also the default cap on a wait, so without the cancellation the call would
  // block for all of it.
  busy.headers = {{"Retry-After", "10"}};
  t.fake().Push(busy);
  Context ctx;
  std::thread interrupter([&ctx] {
    std::this_thread::sleep_for(milliseconds(50));
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  HTTPResponse response;
  Error err = Send(t, &response, &ctx);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before any check, because destroying a thread that is still joinable ends the whole
  // process, and because the thread uses ctx.
  interrupter.join();

  ExpectError(err, kContextError, "request was cancelled or timed out");
  EXPECT_EQ(err.AsSedgeway()->suggestion(), "Operation was cancelled by user (Ctrl+C)");
  EXPECT_TRUE(err.AsSedgeway()->cause().IsCanceled());
  // Five seconds lies well above the 50 ms before the cancel and well below the 10-second wait, so
  // a slow machine passes while an uninterrupted wait fails.
  EXPECT_LT(elapsed, seconds(5));
  EXPECT_EQ(t.fake().requests().size(), 1u);
  EXPECT_TRUE(t.fake().AllBodiesClosed());
}

TEST(MakeRequestTest, DeadlineDuringATransportCallIsNotRetried) {
  TestClient t;
  Context ctx(std::chrono::steady_clock::now() + milliseconds(20));
  // The transport call sleeps 40 ms against a 20 ms deadline, so the deadline has passed by the
  // time the failure comes back. The retry budget is still full, yet the ended context must stop
  // the loop after one request.
  t.fake().set_on_do([](const HTTPRequest&) { std::this_thread::sleep_for(milliseconds(40)); });
  t.fake().Push(FakeReply::Fail("context deadline exceeded (Client.Timeout exceeded)"));
  HTTPResponse response;
  Error err = Send(t, &response, &ctx);
  ExpectError(err, kContextError, "request was cancelled or timed out");
  EXPECT_EQ(err.AsSedgeway()->suggestion(),
            "Operation timed out. Try increasing the timeout with --timeout flag");
  EXPECT_TRUE(err.AsSedgeway()->cause().IsDeadlineExceeded());
  EXPECT_EQ(t.fake().requests().size(), 1u);
}

TEST(MakeRequestTest, VerboseTraceMasksTheToken) {
  CapturedLog log;
  TestClient t(true);
  // The service echoes the token back; it must not reach the log or the error.
  for (int i = 0; i < 4; ++i) {
    t.fake().Push(FakeReply::Status(503, std::string("bad token ") + kTestToken));
  }
  JSONObject payload = Payload();
  // Log masking by key ignores case but looks only at the top level: "Token" and "TOKEN" are
  // masked, while the "token" inside "nested" is expected to be logged with its value.
  payload.Set("Token", JSONValue::String("second"));
  payload.Set("TOKEN", JSONValue::String("third"));
  payload.Set("nested", JSONValue::Object([] {
                JSONObject o;
                o.Set("token", JSONValue::String("inner"));
                return o;
              }()));
  HTTPResponse response;
  Context ctx;
  Error err = t.client().MakeRequest(ctx, "query", payload, &response);

  const std::string& out = log.text();
  EXPECT_THAT(
      out, HasSubstr(std::string("level=debug msg=\"Making HTTP request\" endpoint=query url=\"") +
                     kTestServer + "/api/query\"\n"));
  // Keys are sorted by byte, so upper case comes first: TOKEN, Token, filter, nested, queryType,
  // token. The last is the client's own token, added to the payload before it is logged.
  EXPECT_THAT(out, HasSubstr(R"(msg="Request payload" request_data="{\"TOKEN\":\"***REDACTED***\",)"
                             R"(\"Token\":\"***REDACTED***\",\"filter\":\"a\\u003cb\",)"
                             R"(\"nested\":{\"token\":\"inner\"},\"queryType\":\"log\",)"
                             R"(\"token\":\"***REDACTED***\"}")"));
  EXPECT_THAT(
      out,
      HasSubstr(
          R"(msg="Retryable HTTP status received" attempt=1 body="bad token ***REDACTED***" status=503)"));
  EXPECT_THAT(out, HasSubstr(R"(msg="Retrying request after transient failure" attempt=1 delay=)"));
  EXPECT_THAT(out, HasSubstr(" max_retries=3\n"));
  // This covers the echoed token as well as the payload: masking by key cannot catch the former,
  // so the text of the service's answer has to be masked by value.
  EXPECT_THAT(out, Not(HasSubstr(kTestToken)));
  EXPECT_THAT(err.Text(), Not(HasSubstr(kTestToken)));
  EXPECT_THAT(err.Text(), HasSubstr("after 4 attempts: bad token ***REDACTED***"));
}

TEST(MakeRequestTest, VerboseTraceOfATransportErrorAndSilenceOtherwise) {
  {
    CapturedLog log;
    TestClient t(true);
    t.fake().Push(FakeReply::Fail("connection reset"));
    t.fake().Push(FakeReply::Ok("{}"));
    HTTPResponse response;
    ASSERT_TRUE(Send(t, &response).ok());
    EXPECT_THAT(
        log.text(),
        HasSubstr(
            R"(msg="Transient network error, will retry" attempt=1 error="connection reset")"));
  }
  {
    CapturedLog log;
    TestClient t(false);
    t.fake().Push(FakeReply::Status(503));
    t.fake().Push(FakeReply::Ok("{}"));
    HTTPResponse response;
    ASSERT_TRUE(Send(t, &response).ok());
    // A retry did take place, so an empty log means that all lines about requests and retries
    // depend on verbose.
    EXPECT_EQ(log.text(), "");
  }
}

// A transport whose one answer never ends: every read hands over another MiB.
class EndlessTransport : public HTTPClient {
 public:
  class Body : public ResponseBody {
   public:
    // The counter belongs to the transport, so a body must not outlive the transport that made it.
    explicit Body(size_t* sent) : sent_(sent) {}
    Error Read(size_t max_bytes, std::string* out, bool* eof) override {
      // At most 1 MiB per read, and less when the caller asks for less; this bounds how far a
      // reader can overshoot its cap.
      const size_t n = std::min<size_t>(max_bytes, 1 << 20);
      out->append(n, ' ');
      *sent_ += n;
      *eof = false;
      return Error();
    }
    void Close() override {}

   private:
    size_t* sent_;
  };
  Error Do(const HTTPRequest&, HTTPResponse* response) override {
    response->status = 200;
    // A new body for each request, all counting into the same total, so a second attempt would add
    // to sent_ rather than restart it.
    response->body = std::make_unique<Body>(&sent_);
    return Error();
  }
  size_t sent() const { return sent_; }

 private:
  size_t sent_ = 0;
};

TEST(QueryTest, AnAnswerThatNeverEndsFailsTheReadAtTheSizeCap) {
  auto transport = std::make_unique<EndlessTransport>();
  // Taken before the move below hands ownership to the client; the pointer stays usable while the
  // client lives.
  EndlessTransport* endless = transport.get();
  // Declared before the client, which keeps only a pointer to it, so that it is destroyed after
  // the client.
  FakeClock clock;
  auto client =
      Client::NewWithHTTPClient("tok", "http://127.0.0.1:1", false, clock, std::move(transport));
  Context ctx;
  QueryAnswer out;
  const Error err = client->FetchQuery(ctx, QueryParams{}, &out);
  ExpectError(err, "NETWORK_ERROR", "failed to read response body");
  EXPECT_THAT(err.Text(), HasSubstr("Caused by: response body exceeds 256 MiB"));
  // The reader may go past the cap by one read at most: 256 MiB + 1 MiB = 257 MiB. The bound also
  // rules out a retry, since a second attempt read up to the cap would bring the total to about
  // 512 MiB.
  EXPECT_LE(endless->sent(), (size_t{256} << 20) + (size_t{1} << 20));
}

}  // namespace
}  // namespace sedgeway
