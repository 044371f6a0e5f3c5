// The five query operations: their payloads on the wire and the judging of
// the answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "services/client/client.h"
#include "services/client/client_test_support.h"

namespace sedgeway {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Operation = std::function<Error(Client&, Context&)>;

// Turns a client method and its parameters into a callable of one common type, so one table can
// hold all five operations. The parameters are captured by copy because many rows pass temporaries
// that are gone when the operation runs. The answer is dropped, as the table looks only at the
// request.
template <typename Params, typename Answer>
Operation Op(Error (Client::*method)(Context&, const Params&, Answer*), Params params) {
  return [method, params](Client& c, Context& ctx) {
    Answer answer;
    return (c.*method)(ctx, params, &answer);
  };
}

// Builds the whole expected body: the members "queryType":"log" become an object with the token as
// its second member. The token can stand last because the encoder sorts by name and the top-level
// names used here, up to "startTime", come before "token".
std::string WithToken(const std::string& members) {
  return "{" + members + (members.empty() ? "" : ",") + R"("token":")" + kTestToken + "\"}";
}

TEST(QueryPayloadTest, MembersOnTheWire) {
  // The values are given by position: filter, start, end, count, page mode, columns, priority. The
  // continuation token is not given, so it stays out of the expected body.
  QueryParams full{"app=\"web\"", "1h", "now", 100, "tail", "ts,message", "low"};
  NumericQueryParams numeric{"error", "count", "24h", "1h", 12, "high"};
  // Both switches are on, which must come out as "onlyUseSummaries":true but
  // "createSummaries":false.
  TimeseriesQueryParams series{"error", "p99(latency)", "24h", "1h", 24, "low", true, true};
  const struct {
    const char* name;
    Operation op;
    const char* endpoint;
    // The members in sorted order, without the outer braces and the token, which WithToken adds.
    std::string body;
  } cases[] = {
      {"query, every member", Op(&Client::FetchQuery, full), "query",
       R"("columns":"ts,message","endTime":"now","filter":"app=\"web\"","maxCount":100,)"
       R"("pageMode":"tail","priority":"low","queryType":"log","startTime":"1h")"},
      {"query, only a count", Op(&Client::FetchQuery, QueryParams{"", "", "", 10, "", "", ""}),
       "query", R"("maxCount":10,"queryType":"log")"},
      {"query, count of 0", Op(&Client::FetchQuery, QueryParams{"", "", "", 0, "", "", ""}),
       "query", R"("queryType":"log")"},
      {"query, negative count", Op(&Client::FetchQuery, QueryParams{"", "", "", -4, "", "", ""}),
       "query", R"("queryType":"log")"},
      {"power query, every member",
       Op(&Client::FetchPowerQuery, PowerQueryParams{"dataset | count", "1d", "1h", "high"}),
       "powerQuery",
       R"("endTime":"1h","priority":"high","query":"dataset | count","queryType":"complex",)"
       R"("startTime":"1d")"},
      {"power query, empty", Op(&Client::FetchPowerQuery, PowerQueryParams{}), "powerQuery",
       R"("query":"","queryType":"complex","startTime":"")"},
      {"numeric query, every member", Op(&Client::NumericQuery, numeric), "numericQuery",
       R"("buckets":12,"endTime":"1h","filter":"error","function":"count","priority":"high",)"
       R"("queryType":"numeric","startTime":"24h")"},
      {"numeric query, no buckets",
       Op(&Client::NumericQuery, NumericQueryParams{"", "", "1h", "", 0, ""}), "numericQuery",
       R"("queryType":"numeric","startTime":"1h")"},
      {"facet query, every member",
       Op(&Client::FacetQuery, FacetQueryParams{"error", "host", "1h", "now", 50, "low"}),
       "facetQuery",
       R"("endTime":"now","field":"host","filter":"error","maxCount":50,"priority":"low",)"
       R"("queryType":"facet","startTime":"1h")"},
      {"facet query, empty field", Op(&Client::FacetQuery, FacetQueryParams{}), "facetQuery",
       R"("field":"","queryType":"facet","startTime":"")"},
      {"timeseries query, both switches", Op(&Client::TimeseriesQuery, series), "timeseriesQuery",
       R"("queries":[{"buckets":24,"createSummaries":false,"endTime":"1h","filter":"error",)"
       R"x("function":"p99(latency)","onlyUseSummaries":true,"priority":"low",)x"
       R"("queryType":"numeric","startTime":"24h"}])"},
      {"timeseries query, no switches",
       Op(&Client::TimeseriesQuery, TimeseriesQueryParams{"", "", "1h", "", 0, "", false, false}),
       "timeseriesQuery", R"("queries":[{"queryType":"numeric","startTime":"1h"}])"},
  };
  // Each row gets its own client, so the recorded requests hold that row's request alone.
  for (const auto& c : cases) {
    TestClient t;
    // This status is enough for each of the operations to accept the answer, so a failure here
    // points to the request side.
    t.fake().Push(FakeReply::Ok(R"({"status":"success"})"));
    Context ctx;
    EXPECT_TRUE(c.op(t.client(), ctx).ok()) << c.name;
    // Stops the test when the count is wrong, because the checks below read the first request. A
    // count above one would mean that the operation was sent again.
    ASSERT_EQ(t.fake().requests().size(), 1u) << c.name;
    EXPECT_EQ(t.fake().requests()[0].url, std::string(kTestServer) + "/api/" + c.endpoint);
    EXPECT_EQ(t.fake().requests()[0].body, WithToken(c.body)) << c.name;
  }
}

// Covers both ways an answer is read: FetchQuery goes through CallKept and a Header, FacetQuery
// through Call and a plain record. The unknown member "extra" must be ignored, not refused.
TEST(QueryAnswerTest, SuccessGivesTheDecodedRecord) {
  TestClient t;
  t.fake().Push(FakeReply::Ok(
      R"({"status":"success","matches":[{"timestamp":"1","severity":3,"message":"m"}],)"
      R"("continuationToken":"c","extra":1})"));
  Context ctx;
  QueryAnswer answer;
  ASSERT_TRUE(t.client().FetchQuery(ctx, QueryParams{}, &answer).ok());
  EXPECT_EQ(answer.Header.Status, "success");
  ASSERT_TRUE(answer.HasMatches);
  // The exact count matters for the next line: with no events the callback would never run and its
  // check would pass unnoticed.
  ASSERT_EQ(answer.EventCount(), 1u);
  answer.ForEachEvent([](const LogEvent& e) { EXPECT_EQ(e.Severity, 3); });
  EXPECT_EQ(answer.Header.ContinuationToken, "c");
  EXPECT_TRUE(t.fake().AllBodiesClosed());

  TestClient f;
  f.fake().Push(FakeReply::Ok(R"({"status":"success","values":[{"value":"a","count":2}]})"));
  FacetQueryResponse facets;
  ASSERT_TRUE(f.client().FacetQuery(ctx, FacetQueryParams{}, &facets).ok());
  // Values is optional, so its presence is settled before it is dereferenced below.
  ASSERT_TRUE(facets.Values.has_value());
  EXPECT_EQ((*facets.Values)[0].Count, 2);
}

// Separates two kinds of failure. A body that decodes but lacks the exact success status is an API
// error carrying the service's message; one that does not decode is a parse error with a fixed
// message. The 401 row shows that the JSON body is judged even under an HTTP error status, and
// "null" decodes to a record with an empty status, hence an API error with an empty message.
TEST(QueryAnswerTest, FailuresOfTheAnswer) {
  const struct {
    const char* name;
    FakeReply reply;
    std::string_view kind;
    std::string message;
  } cases[] = {
      {"status not success",
       FakeReply::Status(401, R"({"status":"error/client/badParam","message":"bad token"})"),
       kAPIError, "bad token"},
      {"status letter case", FakeReply::Ok(R"({"status":"Success"})"), kAPIError, ""},
      {"status with a blank", FakeReply::Ok(R"({"status":"success ","message":"m"})"), kAPIError,
       "m"},
      {"null answer", FakeReply::Ok("null"), kAPIError, ""},
      {"empty body", FakeReply::Ok(""), kParseError, "failed to parse response"},
      {"html page", FakeReply::Status(404, "<html>not found</html>"), kParseError,
       "failed to parse response"},
      {"json list", FakeReply::Ok("[]"), kParseError, "failed to parse response"},
      {"fractional severity", FakeReply::Ok(R"({"status":"success","matches":[{"severity":3.0}]})"),
       kParseError, "failed to parse response"},
  };
  for (const auto& c : cases) {
    TestClient t;
    t.fake().Push(c.reply);
    Context ctx;
    QueryAnswer answer;
    // A mark that survives only if the failed call writes nothing to the caller's answer.
    answer.Header.Status = "untouched";
    Error err = t.client().FetchQuery(ctx, QueryParams{}, &answer);
    // Ends the test on a null pointer, since the next lines read the type and message through it.
    ASSERT_NE(err.AsSedgeway(), nullptr) << c.name;
    EXPECT_EQ(err.AsSedgeway()->type(), c.kind) << c.name;
    EXPECT_EQ(err.AsSedgeway()->message(), c.message) << c.name;
    EXPECT_EQ(answer.Header.Status, "untouched") << c.name;  // no partial answer
    EXPECT_TRUE(t.fake().AllBodiesClosed()) << c.name;
  }
}

// A body that cannot be read whole is retried (client_test.cc); one that
// never can be is a network error, and no part of it is decoded.
TEST(QueryAnswerTest, BodyCutShortOnEveryAttemptIsANetworkError) {
  TestClient t;
  // One broken reply is queued for each of the four attempts named in the expected message, so the
  // last attempt fails like the first.
  for (int i = 0; i < 4; ++i) {
    FakeReply reply = FakeReply::Ok(R"({"status":"success","values":[["cut)");
    // The body text breaks off inside a string and reading it also reports an error. Expecting a
    // network error shows that the read error decides and the fragment is not reported as bad
    // JSON.
    reply.read_error = Error::Plain("unexpected EOF");
    t.fake().Push(reply);
  }
  Context ctx;
  PowerQueryAnswer answer;
  answer.Header.Status = "untouched";
  Error err = t.client().FetchPowerQuery(ctx, PowerQueryParams{}, &answer);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->type(), kNetworkError);
  EXPECT_EQ(err.AsSedgeway()->message(), "answer was cut short after 4 attempts");
  // The error of the read itself is kept as the cause, beneath the message that counts the
  // attempts.
  EXPECT_EQ(err.AsSedgeway()->cause().Text(), "unexpected EOF");
  EXPECT_EQ(answer.Header.Status, "untouched");
  EXPECT_TRUE(t.fake().AllBodiesClosed());
}

// The server address holds a blank, which makes the request fail as a configuration error. No
// reply is queued, and the type must come through Call as it is, without being wrapped as a parse
// error.
TEST(QueryAnswerTest, RequestErrorsPassUnchanged) {
  TestClient t(false, kTestToken, "http://a b");
  Context ctx;
  NumericQueryResponse answer;
  Error err = t.client().NumericQuery(ctx, NumericQueryParams{}, &answer);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->type(), kConfigError);
}

TEST(QueryAnswerTest, VerboseLogsTheAnswerWithTheTokenMasked) {
  // Declared before the client, so capturing starts before the client is built and ends after it
  // is destroyed.
  CapturedLog log;
  TestClient t(true);
  // The service's message repeats the token, so the answer itself has to be masked, not just the
  // request.
  t.fake().Push(FakeReply::Ok(std::string(R"({"status":"error","message":"token )") + kTestToken +
                              R"( refused"})"));
  Context ctx;
  TimeseriesQueryResponse answer;
  Error err = t.client().TimeseriesQuery(ctx, TimeseriesQueryParams{}, &answer);
  // The body is logged as a quoted text, which is why its own quotes are expected with
  // backslashes.
  EXPECT_THAT(log.text(),
              HasSubstr(R"(msg="API response received" response_body="{\"status\":\"error\",)"));
  EXPECT_THAT(log.text(), Not(HasSubstr(kTestToken)));
  ASSERT_NE(err.AsSedgeway(), nullptr);
  // Masking reaches the returned error as well as the log: the token inside the message is
  // replaced and the words around it stay.
  EXPECT_EQ(err.AsSedgeway()->message(), "token ***REDACTED*** refused");
}

}  // namespace
}  // namespace sedgeway
