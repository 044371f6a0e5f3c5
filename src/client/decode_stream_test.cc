/*
 * Holds the answers of decode_stream.h to the record decoders of decode.h: one body goes through
 * both, and the error text or the printed JSON must agree. The record decoder supplies the
 * expected output, so the tables list only bodies and whether the answer reads its kept text. A
 * separate test walks rows with ForEachRow to check the cells themselves, which the printed text
 * cannot show.
 */
#include "client/decode_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "client/decode.h"
#include "platform/json/writer.h"

namespace sedgeway {
namespace {

// Both print helpers build the writer with the same arguments, so a difference in their texts
// comes from the answer and not from the writer.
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

// streamed is compared only when decoding succeeds; a failing body returns before that check, so
// its false is never read.
struct Case {
  const char* name;
  std::string body;
  bool streamed;  // read from the kept text rather than decoded whole
};

// Whatever path an answer takes, it must print and fail exactly as the
// answer decoded whole does.
template <typename A, typename R>
void ExpectSameAsWhole(const Case& c, Error (*decode)(std::string_view, R*)) {
  SCOPED_TRACE(c.name);
  R record;
  const Error want = decode(c.body, &record);
  // Decode takes the body by pointer and must leave it empty, on failure too, so it gets a copy
  // and the table row stays whole.
  std::string body = c.body;
  A answer;
  const Error got = answer.Decode(&body);
  EXPECT_TRUE(body.empty());
  ASSERT_EQ(bool(got), bool(want)) << (got ? got.Text() : want.Text());
  if (want) {
    EXPECT_EQ(got.Text(), want.Text());
    return;
  }
  // Equal text cannot tell which path was used; without this check a body could quietly move to
  // the other one.
  EXPECT_EQ(answer.streamed(), c.streamed);
  EXPECT_EQ(StreamedJSON(answer), JSON(record));
  // A second walk sees the same.
  EXPECT_EQ(StreamedJSON(answer), JSON(record));
}

TEST(QueryAnswerTest, PrintsAndFailsAsTheWholeRecord) {
  // Three bodies parse only after the repair in decode.cc (the integer beyond 64 bits, the 0xff
  // byte, the lone surrogate) and are expected unstreamed. Repeated attributes merge in the
  // record, so k ends as 3 and j stays 2. 9007199254740993 parses exactly but becomes the double
  // 9007199254740992, and both sides must print the same. Severity 9223372036854775808 is one past
  // the int64_t maximum, so it is refused, not rounded.
  const Case cases[] = {
      {"typical",
       R"({"status":"success","matches":[{"timestamp":"1","severity":3,"message":"a \"q\" \u00e9 \ud83d\ude00",
           "thread":"t","attributes":{"b":1.5,"a":[true,null,{"z":1,"y":"x"}],"c":-0.0}}],
           "continuationToken":"tok"})",
       true},
      {"members by any letter case, last one wins, null keeps",
       R"({"STATUS":"x","status":"success","matches":[{"Message":"m","message":"n"}],
           "Matches":null,"extra":{"deep":[1,2,{"q":"\n"}]}})",
       true},
      {"repeated attributes merge, last key wins",
       R"({"status":"success","matches":[{"attributes":{"k":1,"j":2},"attributes":{"k":3}}]})",
       true},
      {"null events and an empty list", R"({"status":"success","matches":[null,{}]})", true},
      {"no matches", R"({"status":"success","matches":[]})", true},
      {"absent matches", R"({"status":"success"})", true},
      {"integers the parser keeps exact", R"({"status":"success","matches":[{"attributes":
           {"a":9007199254740993,"b":18446744073709551615,"c":-9223372036854775808}}]})",
       true},
      {"integer beyond 64 bits", R"({"status":"success","matches":[{"attributes":{"a":
           123456789012345678901234567890}}]})",
       false},
      {"invalid UTF-8", "{\"status\":\"success\",\"matches\":[{\"message\":\"a\xff\"}]}", false},
      {"unpaired surrogate", R"({"status":"success","matches":[{"message":"\ud800x"}]})", false},
      {"top-level null", "null", false},
      // Failures: each must give the whole-record decoder's error.
      {"severity with a fraction", R"({"status":"success","matches":[{"severity":1.5}]})", false},
      {"severity out of range", R"({"matches":[{"severity":9223372036854775808}]})", false},
      {"text of the wrong kind", R"({"matches":[{"message":5}]})", false},
      {"event not an object", R"({"matches":[5]})", false},
      {"bad syntax in an ignored member", R"({"status":"success","x":[1 2]})", false},
      {"bad literal in an ignored member", R"({"status":"success","x":tru})", false},
      {"number beyond double range", R"({"status":"success","x":1e400})", false},
      {"content after the value", R"({"status":"success"} {})", false},
      {"top level not an object", "[]", false},
      {"empty", "", false},
      {"cut short", R"({"status":"success","matches":[{)", false},
  };
  // The decoders are overloaded; the parameter type picks the string_view version and gives R,
  // while A has to be named.
  for (const Case& c : cases) ExpectSameAsWhole<QueryAnswer>(c, DecodeQueryResponse);
}

TEST(QueryAnswerTest, NestingBeyondTheLimitFailsAsWhole) {
  // 5000 balanced levels exceed simdjson's default depth of 1024, so depth is the only fault, and
  // it counts even in a member that no field reads.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  ExpectSameAsWhole<QueryAnswer>({"deep", R"({"status":"success","x":)" + deep + "}", false},
                                 DecodeQueryResponse);
}

TEST(PowerQueryAnswerTest, PrintsAndFailsAsTheWholeRecord) {
  // A null row and an empty row stay distinct in the record: absent against []. In the repeated
  // rows, [[2],[3]] replaces [[1]] and the later null is skipped, leaving two rows.
  const Case cases[] = {
      {"typical",
       R"({"status":"success","matchingEvents":3.0,"omittedEvents":0,"columns":[{"name":"a"},null,
           {"NAME":"c"}],"values":[["x",1,2.5,true,null,[1,"y"],{"b":1,"a":2}],null,[]],
           "warnings":["w",null],"results":[{"k":"v"},null]})",
       true},
      {"rows repeated: the last list counts",
       R"({"values":[[1]],"values":[[2],[3]],"Values":null,"status":"success"})", true},
      {"escaped cells", R"({"status":"success","values":[["a\tb","\u2028","c\\d"]]})", true},
      {"row not a list", R"({"status":"success","values":[5]})", false},
      {"column name of the wrong kind", R"({"columns":[{"name":1}]})", false},
      {"warning of the wrong kind", R"({"warnings":[1]})", false},
      {"result not an object", R"({"results":[[]]})", false},
      {"count of the wrong kind", R"({"matchingEvents":"3"})", false},
      {"big integer in a cell", R"({"values":[[123456789012345678901234567890]]})", false},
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
    EXPECT_EQ((*cells)[2].kind, Cell::Kind::kBool);
    EXPECT_EQ((*cells)[3].kind, Cell::Kind::kNull);
    ASSERT_EQ((*cells)[4].kind, Cell::Kind::kComposite);
    EXPECT_EQ((*cells)[4].composite->as_array().size(), 1u);
  });
  // Without the count, a walk that never called back would pass.
  EXPECT_EQ(rows, 2);
}

}  // namespace
}  // namespace sedgeway
