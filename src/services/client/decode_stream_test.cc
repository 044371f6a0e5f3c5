#include "services/client/decode_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "base/json/writer.h"
#include "services/client/decode.h"

namespace sedgeway {
namespace {

template <typename T>
std::string JSON(const T& value) {
  std::string text;
  JSONWriter w(&text, false);
  value.WriteJSON(w);
  return text;
}

template <typename A>
std::string StreamedJSON(const A& answer) {
  std::string text;
  JSONWriter w(&text, false);
  answer.WriteJSON(w, [] {});
  return text;
}

struct Case {
  const char* name;
  std::string body;
};

// Whatever path an answer takes, it must print and fail exactly as the
// answer decoded whole does.
template <typename A, typename R>
void ExpectSameAsWhole(const Case& c, Error (*decode)(std::string_view, R*)) {
  SCOPED_TRACE(c.name);
  R record;
  const Error want = decode(c.body, &record);
  std::string body = c.body;
  A answer;
  const Error got = answer.Decode(&body);
  EXPECT_TRUE(body.empty());
  ASSERT_EQ(bool(got), bool(want)) << (got ? got.Text() : want.Text());
  if (want) {
    EXPECT_EQ(got.Text(), want.Text());
    return;
  }
  EXPECT_EQ(StreamedJSON(answer), JSON(record));
  // A second walk sees the same.
  EXPECT_EQ(StreamedJSON(answer), JSON(record));
  if constexpr (std::is_same_v<A, QueryAnswer>) {
    // So does a walk after the index was let go, twice over.
    for (int i = 0; i < 2; ++i) {
      answer.ReleaseIndex();
      answer.ReleaseIndex();
      EXPECT_EQ(StreamedJSON(answer), JSON(record));
    }
  }
}

TEST(QueryAnswerTest, PrintsAndFailsAsTheWholeRecord) {
  const Case cases[] = {
      {"typical",
       R"({"status":"success","matches":[{"timestamp":"1","severity":3,"message":"a \"q\" \u00e9 \ud83d\ude00",
           "thread":"t","attributes":{"b":1.5,"a":[true,null,{"z":1,"y":"x"}],"c":-0.0}}],
           "continuationToken":"tok"})"},
      {"members by any letter case, last one wins, null keeps",
       R"({"STATUS":"x","status":"success","matches":[{"Message":"m","message":"n"}],
           "Matches":null,"extra":{"deep":[1,2,{"q":"\n"}]}})"},
      {"repeated attributes merge, last key wins",
       R"({"status":"success","matches":[{"attributes":{"k":1,"j":2},"attributes":{"k":3}}]})"},
      {"null events and an empty list", R"({"status":"success","matches":[null,{}]})"},
      {"no matches", R"({"status":"success","matches":[]})"},
      {"absent matches", R"({"status":"success"})"},
      {"integers the parser keeps exact", R"({"status":"success","matches":[{"attributes":
           {"a":9007199254740993,"b":18446744073709551615,"c":-9223372036854775808}}]})"},
      {"integer beyond 64 bits", R"({"status":"success","matches":[{"attributes":{"a":
           123456789012345678901234567890}}]})"},
      {"invalid UTF-8", "{\"status\":\"success\",\"matches\":[{\"message\":\"a\xff\"}]}"},
      {"unpaired surrogate", R"({"status":"success","matches":[{"message":"\ud800x"}]})"},
      {"top-level null", "null"},
      // Failures: each must give the whole-record decoder's error.
      {"severity with a fraction", R"({"status":"success","matches":[{"severity":1.5}]})"},
      {"severity out of range", R"({"matches":[{"severity":9223372036854775808}]})"},
      {"severity beyond 64 bits", R"({"matches":[{"severity":123456789012345678901234567890}]})"},
      {"text of the wrong kind", R"({"matches":[{"message":5}]})"},
      {"event not an object", R"({"matches":[5]})"},
      {"bad syntax in an ignored member", R"({"status":"success","x":[1 2]})"},
      {"bad literal in an ignored member", R"({"status":"success","x":tru})"},
      {"number beyond double range", R"({"status":"success","x":1e400})"},
      {"content after the value", R"({"status":"success"} {})"},
      {"top level not an object", "[]"},
      {"empty", ""},
      {"cut short", R"({"status":"success","matches":[{)"},
  };
  for (const Case& c : cases) ExpectSameAsWhole<QueryAnswer>(c, DecodeQueryResponse);
}

TEST(QueryAnswerTest, NestingBeyondTheLimitFailsAsWhole) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  ExpectSameAsWhole<QueryAnswer>({"deep", R"({"status":"success","x":)" + deep + "}"},
                                 DecodeQueryResponse);
}

TEST(PowerQueryAnswerTest, PrintsAndFailsAsTheWholeRecord) {
  const Case cases[] = {
      {"typical",
       R"({"status":"success","matchingEvents":3.0,"omittedEvents":0,"columns":[{"name":"a"},null,
           {"NAME":"c"}],"values":[["x",1,2.5,true,null,[1,"y"],{"b":1,"a":2}],null,[]],
           "warnings":["w",null],"results":[{"k":"v"},null]})"},
      {"rows repeated: the last list counts",
       R"({"values":[[1]],"values":[[2],[3]],"Values":null,"status":"success"})"},
      {"escaped cells", R"({"status":"success","values":[["a\tb","\u2028","c\\d"]]})"},
      {"row not a list", R"({"status":"success","values":[5]})"},
      {"column name of the wrong kind", R"({"columns":[{"name":1}]})"},
      {"warning of the wrong kind", R"({"warnings":[1]})"},
      {"result not an object", R"({"results":[[]]})"},
      {"count of the wrong kind", R"({"matchingEvents":"3"})"},
      {"big integer in a cell", R"({"values":[[123456789012345678901234567890]]})"},
  };
  for (const Case& c : cases) ExpectSameAsWhole<PowerQueryAnswer>(c, DecodePowerQueryResponse);
}

TEST(PowerQueryAnswerTest, CellsCarryTheirKindAndText) {
  std::string body = R"({"values":[["t\"x",2 ,false,null,[1],1234567],null]})";
  PowerQueryAnswer answer;
  ASSERT_FALSE(answer.Decode(&body));
  int rows = 0;
  answer.ForEachRow([&](const std::vector<Cell>* cells) {
    if (rows++ == 1) {
      EXPECT_EQ(cells, nullptr);
      return;
    }
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->size(), 6u);
    EXPECT_EQ((*cells)[0].kind, Cell::Kind::kString);
    EXPECT_EQ((*cells)[0].text, "t\"x");
    // A number already in its printed form keeps its text (blanks after it
    // dropped); another one arrives as its value.
    EXPECT_EQ((*cells)[1].kind, Cell::Kind::kNumber);
    EXPECT_EQ((*cells)[1].number_text, "2");
    EXPECT_EQ((*cells)[5].kind, Cell::Kind::kNumber);
    EXPECT_EQ((*cells)[5].number_text, "");
    EXPECT_EQ((*cells)[5].number, 1234567);
    EXPECT_EQ((*cells)[5].plain_text, "1.234567e+06");
    EXPECT_EQ((*cells)[2].kind, Cell::Kind::kBool);
    EXPECT_EQ((*cells)[3].kind, Cell::Kind::kNull);
    ASSERT_EQ((*cells)[4].kind, Cell::Kind::kComposite);
    EXPECT_EQ((*cells)[4].composite->as_array().size(), 1u);
  });
  EXPECT_EQ(rows, 2);
}

// Answers sharing buffers: one still held keeps its own text and parser
// while others come and go, and a text handed back is reused.
TEST(AnswerBuffersTest, AnswersInUseKeepTheirOwnAndLetGoneOnesAreReused) {
  auto buffers = std::make_shared<AnswerBuffers>();
  const std::string events[] = {
      R"({"status":"success","matches":[{"message":"one","severity":1}],"continuationToken":"a"})",
      R"({"status":"success","matches":[{"message":"two","severity":2},{"message":"2b"}]})",
      R"({"status":"success","matches":[{"message":"three","thread":"t"}]})"};
  auto decode = [&](const std::string& text) {
    std::string body = buffers->TakeText();
    EXPECT_TRUE(body.empty());
    body = text;
    QueryAnswer a;
    EXPECT_FALSE(a.Decode(&body, buffers));
    return a;
  };
  auto want = [](const std::string& text) {
    QueryResponse r;
    EXPECT_FALSE(DecodeQueryResponse(text, &r));
    return JSON(r);
  };
  QueryAnswer held = decode(events[0]);
  for (int round = 0; round < 3; ++round) {
    // An answer waiting its turn lets its index go; it is indexed again,
    // with a parser of the pool, while the others come and go.
    held.ReleaseIndex();
    QueryAnswer second = decode(events[1]);
    {
      QueryAnswer third = decode(events[2]);
      EXPECT_EQ(StreamedJSON(third), want(events[2]));
    }
    EXPECT_EQ(StreamedJSON(second), want(events[1]));
    EXPECT_EQ(StreamedJSON(held), want(events[0]));
  }
  // Rows of a power query, whose parser goes back at once, alongside.
  const std::string pq = R"({"status":"success","values":[["x",1],[2.5,null]]})";
  std::string body = pq;
  PowerQueryAnswer rows;
  ASSERT_FALSE(rows.Decode(&body, buffers));
  QueryAnswer after = decode(events[1]);
  PowerQueryResponse r;
  ASSERT_FALSE(DecodePowerQueryResponse(pq, &r));
  EXPECT_EQ(StreamedJSON(rows), JSON(r));
  EXPECT_EQ(StreamedJSON(after), want(events[1]));
  EXPECT_EQ(StreamedJSON(held), want(events[0]));
  // A text let go is there for the next answer.
  after = QueryAnswer();
  EXPECT_GE(buffers->TakeText().capacity(), events[1].size());
}

// What an answer prints as JSON, decoded whole and read by the streamed
// reader, or "error: " and the error.
template <typename A, typename R>
void DecodeBoth(Error (*decode)(std::string_view, R*), const std::string& body, std::string* whole,
                std::string* streamed) {
  R record;
  if (Error err = decode(body, &record)) {
    *whole = "error: " + err.Text();
  } else {
    *whole = JSON(record);
  }
  std::string text = body;
  A answer;
  if (Error err = answer.Decode(&text)) {
    *streamed = "error: " + err.Text();
  } else {
    *streamed = StreamedJSON(answer);
  }
}

// Every number prints as its nearest double, however it is written, in an
// attribute, a cell or a series, by either reader.
TEST(NumbersTest, PrintAsTheirNearestDouble) {
  struct NumberCase {
    const char* sent;
    const char* printed;
  };
  const NumberCase cases[] = {
      // Mantissas beyond 19 digits, which the parser's fast path cannot hold.
      {"1.33333333333333333333", "1.3333333333333333"},
      {"123456789.123456789012", "123456789.12345679"},
      {"1.234567890123456789", "1.2345678901234567"},
      {"0.1000000000000000055511151231257827021181583404541015625", "0.1"},
      {"-98765432109876543210.123e-10", "-9876543210.987654"},
      {"0.000000000000000000000012345678901234567890123", "1.2345678901234567e-23"},
      // Integers beyond 64 bits are left to the whole decoder.
      {"12345678901234567890123", "1.2345678901234568e+22"},
      {"-123456789012345678901", "-123456789012345680000"},
      {"18446744073709551615", "18446744073709552000"},
      // The ends of the range.
      {"1e308", "1e+308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"4.9e-324", "5e-324"},
      {"2e-324", "0"},
      {"-1e-400", "-0"},
      {"1000e-330", "0"},
      // Zero keeps its sign.
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"-0e5", "-0"},
      {"0", "0"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.sent);
    const std::string n = c.sent;
    const std::string p = c.printed;
    std::string whole, streamed;
    DecodeBoth<QueryAnswer>(DecodeQueryResponse,
                            R"({"status":"success","matches":[{"attributes":{"n":)" + n + "}}]}",
                            &whole, &streamed);
    const std::string event =
        R"({"status":"success","matches":[{"timestamp":"","severity":0,"message":"",)"
        R"("attributes":{"n":)" +
        p + "}}]}";
    EXPECT_EQ(whole, event);
    EXPECT_EQ(streamed, event);

    DecodeBoth<PowerQueryAnswer>(DecodePowerQueryResponse,
                                 R"({"status":"success","matchingEvents":)" + n +
                                     R"(,"values":[["a",)" + n + ",[" + n + "]]]}",
                                 &whole, &streamed);
    // A count that prints as 0 is left out.
    const std::string count = p == "0" || p == "-0" ? "" : R"("matchingEvents":)" + p + ",";
    const std::string rows = R"({"status":"success",)" + count +
                             R"("columns":null,"values":[["a",)" + p + ",[" + p + "]]]}";
    EXPECT_EQ(whole, rows);
    EXPECT_EQ(streamed, rows);

    NumericQueryResponse series;
    ASSERT_FALSE(DecodeNumericQueryResponse(R"({"values":[)" + n + "]}", &series));
    EXPECT_EQ(JSON(series), R"({"status":"","values":[)" + p + "]}");
  }
}

// "-0" keeps its sign wherever it stands and whatever comes before it:
// numbers in skipped members, in strings and keys, integer fields.
TEST(NumbersTest, NegativeZeroAmongOtherNumbers) {
  const std::string body =
      R"({"x":[-0,{"y":-0},1],"matches":[{"severity":-0,"thread":"-0","attributes":)"
      R"({"s":"a: -0, b","-0":-0,"z":0,"w":[-0, 1,-0 ]}}],"t":-0})";
  std::string whole, streamed;
  DecodeBoth<QueryAnswer>(DecodeQueryResponse, body, &whole, &streamed);
  const std::string want =
      R"({"status":"","matches":[{"timestamp":"","severity":0,"message":"","thread":"-0",)"
      R"("attributes":{"-0":-0,"s":"a: -0, b","w":[-0,1,-0],"z":0}}]})";
  EXPECT_EQ(whole, want);
  EXPECT_EQ(streamed, want);
}

// A number beyond the range of a double fails the answer, naming the number
// and where it stands, before anything prints.
TEST(NumbersTest, BeyondTheRangeOfADoubleIsNamed) {
  const std::string digits400 = "1" + std::string(400, '0');
  const struct {
    std::string body;
    std::string error;
  } query_cases[] = {
      {R"({"matches":[{"attributes":{"n":1e400}}]})",
       R"(number 1e400 is beyond the range of a double at "matches[0].attributes.n")"},
      {R"({"matches":[{},{"attributes":{"a":[1,{"b":-1.8e308}]}}]})",
       R"(number -1.8e308 is beyond the range of a double at "matches[1].attributes.a[1].b")"},
      {R"({"matches":[{"attributes":{"n":)" + digits400 + "}}]}",
       R"(number 10000000000000000000000000000000... (401 characters) is beyond the range of a )"
       R"(double at "matches[0].attributes.n")"},
      {R"({"matches":[{"attributes":{"n":0.00001e330}}]})",
       R"(number 0.00001e330 is beyond the range of a double at "matches[0].attributes.n")"},
      {R"({"status":"success","executionTime":1e99999999999999999999})",
       R"(number 1e99999999999999999999 is beyond the range of a double at "executionTime")"},
      // A malformed number before it keeps the parser's words.
      {R"({"a":01,"b":1e400})", "invalid JSON: malformed number or number out of range"},
  };
  for (const auto& c : query_cases) {
    SCOPED_TRACE(c.body);
    std::string whole, streamed;
    DecodeBoth<QueryAnswer>(DecodeQueryResponse, c.body, &whole, &streamed);
    EXPECT_EQ(whole, "error: " + c.error);
    EXPECT_EQ(streamed, whole);
  }
  std::string whole, streamed;
  DecodeBoth<PowerQueryAnswer>(DecodePowerQueryResponse, R"({"values":[[1],[2,"x",1E+400]]})",
                               &whole, &streamed);
  EXPECT_EQ(whole, R"(error: number 1E+400 is beyond the range of a double at "values[1][2]")");
  EXPECT_EQ(streamed, whole);
  NumericQueryResponse series;
  Error err = DecodeNumericQueryResponse(R"({"values":[1,-1e400]})", &series);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), R"(number -1e400 is beyond the range of a double at "values[1]")");
}

}  // namespace
}  // namespace sedgeway
