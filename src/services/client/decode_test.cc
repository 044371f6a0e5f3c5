/*
 * Checks how the JSON decoders for query answers accept, repair and refuse bodies. Most tests are
 * tables: a small wrapper per answer type sends each body through RoundTrip, which decodes it and
 * prints the record back, and ExpectCases compares that text with the expected one. What printing
 * cannot show is checked on the record itself: null positions, values kept from an earlier decode,
 * and error texts. The last test covers the overload that takes a mutable string, with leftover
 * bytes lying behind the body's end.
 */
#include "services/client/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace sedgeway {
namespace {

// Decodes body into a fresh record and prints it back as compact JSON, or
// returns "error: " and the error text.
template <typename R>
std::string RoundTrip(Error (*decode)(std::string_view, R*), std::string_view body) {
  // R is deduced from the decoder's second parameter, and the string_view in the signature selects
  // that overload over the one taking a std::string pointer. The record starts out new, so members
  // the body leaves out print with their defaults.
  R r;
  if (Error err = decode(body, &r)) return "error: " + err.Text();
  std::string out;
  JSONWriter w(&out, false);
  r.WriteJSON(w);
  return out;
}

std::string Query(std::string_view body) { return RoundTrip(DecodeQueryResponse, body); }

struct Case {
  std::string body;
  std::string want;  // printed record, or a prefix "error" to expect failure
};

void ExpectCases(std::string (*run)(std::string_view), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string got = run(c.body);
    // For "error" just the prefix is compared, so a table row proves that decoding failed but not
    // why. The texts themselves are checked in DecodeIntegerFields and ErrorsNameTheMember.
    if (c.want == "error") {
      // rfind with position 0 can match at the start only, which makes it a prefix test; any other
      // output gives npos and the message shows what was decoded instead.
      EXPECT_EQ(got.rfind("error: ", 0), 0u) << "body " << c.body << " gave " << got;
    } else {
      EXPECT_EQ(got, c.want) << "body " << c.body;
    }
  }
}

// The body must be exactly one JSON object or null, with nothing but whitespace around it. An
// absent "matches" prints as null while an empty array stays [], so the two must remain distinct.
// Unknown members are skipped but still have to be valid: a 30-digit integer under "extra" passes,
// while 01, 1. and 1e400 under "x" fail the whole body.
TEST(DecodeQuery, DocumentShape) {
  ExpectCases(
      Query,
      {
          {R"({"status":"success"})", R"({"status":"success","matches":null})"},
          {" \n\t{\"status\":\"success\",\"matches\":[]}\r\n ",
           R"({"status":"success","matches":[]})"},
          {"null", R"({"status":"","matches":null})"},
          {R"({"status":"success","extra":{"a":[1,{"b":null}],"n":1e5,"big":123456789012345678901234567890}})",
           R"({"status":"success","matches":null})"},
          {"", "error"},
          {"   ", "error"},
          {"<html><body>Bad Gateway</body></html>", "error"},
          {"[]", "error"},
          {R"("success")", "error"},
          {"1", "error"},
          {"true", "error"},
          {"{} x", "error"},
          {"{}{}", "error"},
          {"{} null", "error"},
          {R"({"status":"success")", "error"},
          {R"({"status":"success",})", "error"},
          {R"({"status":tru})", "error"},
          {"\xef\xbb\xbf{}", "error"},  // byte order mark
          {R"({"x":01})", "error"},
          {R"({"x":1.})", "error"},
          {R"({"x":1e400})", "error"},
          {"{\"status\":\"a\tb\"}", "error"},  // raw control character
          {R"({"status":"\x41"})", "error"},
          {"{\"status\":\"x\"}\xff", "error"},
      });
}

// The integer limits are tested on both sides: 9223372036854775807 is kept exactly and
// 9223372036854775808 fails. The way a number is written counts too, so 3.0 and 1e3 fail although
// they are whole, while -0 reads as 0. A null is accepted for a member of any kind here and leaves
// the default.
TEST(DecodeQuery, FieldKindsAndIntegerRules) {
  // The printed form of an event with nothing set; it has no "attributes" member, because empty
  // attributes are left out when printing.
  const std::string zero_event = R"({"timestamp":"","severity":0,"message":""})";
  // Wraps one event in a whole answer. It builds both the body and the expected text, so the
  // wrapper has to be spelled just as the record prints it.
  auto with_event = [](const std::string& event) {
    return R"({"status":"success","matches":[)" + event + "]}";
  };
  ExpectCases(Query,
              {
                  {with_event(R"({"severity":9223372036854775807})"),
                   with_event(R"({"timestamp":"","severity":9223372036854775807,"message":""})")},
                  {with_event(R"({"severity":-9223372036854775808})"),
                   with_event(R"({"timestamp":"","severity":-9223372036854775808,"message":""})")},
                  {with_event(R"({"severity":-0})"), with_event(zero_event)},
                  {with_event("null"), with_event(zero_event)},
                  {with_event(R"({"severity":null,"timestamp":null,"attributes":null})"),
                   with_event(zero_event)},
                  {with_event(R"({"severity":3.0})"), "error"},
                  {with_event(R"({"severity":1e3})"), "error"},
                  {with_event(R"({"severity":"3"})"), "error"},
                  {with_event(R"({"severity":9223372036854775808})"), "error"},
                  {with_event(R"({"severity":-9223372036854775809})"), "error"},
                  {with_event(R"({"severity":123456789012345678901234567890})"), "error"},
                  {with_event(R"({"severity":true})"), "error"},
                  {with_event(R"({"timestamp":1705312805})"), "error"},
                  {with_event(R"({"attributes":[]})"), "error"},
                  {with_event(R"({"attributes":"a=b"})"), "error"},
                  {with_event("1"), "error"},
                  {with_event("[]"), "error"},
                  {R"({"status":1})", "error"},
                  {R"({"status":{}})", "error"},
                  {R"({"message":true})", "error"},
                  {R"({"matches":{}})", "error"},
                  {R"({"matches":"none"})", "error"},
              });
}

// An integer field that gets a whole number beyond the signed 64-bit range
// says so, naming the number as written, whatever its width and whatever
// else the answer holds; a fraction or an exponent keeps its own words.
TEST(DecodeIntegerFields, NumbersBeyond64BitsAreNamed) {
  // The part shared by the range errors, placed between the number and the quoted path. A number
  // of 30 digits is quoted whole, but the one of 50 digits is cut to its first 32 characters,
  // followed by "... (50 characters)".
  const std::string beyond = " is beyond the 64-bit range of an integer field at ";
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"values":[{"value":"a","count":123456789012345678901234567890}]})",
       "number 123456789012345678901234567890" + beyond + R"("values[0].count")"},
      {R"({"values":[{"count":9223372036854775808}]})",
       "number 9223372036854775808" + beyond + R"("values[0].count")"},
      {R"({"values":[{"count":-9223372036854775809}]})",
       "number -9223372036854775809" + beyond + R"("values[0].count")"},
      {R"({"values":[{"count":)" + std::string(50, '9') + "}]}",
       "number " + std::string(32, '9') + "... (50 characters)" + beyond + R"("values[0].count")"},
      // Wide integers and "-0" before it, read and skipped, and a text that
      // needs repair: the one named is the one in the field.
      {"{\"status\":\"\xff\",\"x\":[-0,1,{\"y\":18446744073709551616}],\"values\":"
       R"([{"count":1},{"value":"-5","count":99999999999999999999999},)"
       R"({"count":88888888888888888888888}]})",
       "number 99999999999999999999999" + beyond + R"("values[1].count")"},
      {R"({"values":[{"count":1.0}],"x":18446744073709551616})",
       R"(cannot decode a number with a fraction or exponent into an integer field at )"
       R"("values[0].count")"},
      {R"({"matches":[{"attributes":{"n":18446744073709551616}},{"severity":1e30}]})",
       R"(cannot decode a number with a fraction or exponent into an integer field at )"
       R"("matches[1].severity")"},
      {R"({"matches":[{"attributes":{"n":18446744073709551616,"z":-0}},)"
       R"({"severity":-123456789012345678901234567890}]})",
       "number -123456789012345678901234567890" + beyond + R"("matches[1].severity")"},
  };
  for (const auto& c : cases) {
    Error err;
    // The body picks the decoder: one that has "matches", quotes included, is a query answer, and
    // the others are facet answers. A new case for another answer type needs a branch of its own
    // here.
    if (c.body.find("\"matches\"") != std::string::npos) {
      QueryResponse r;
      err = DecodeQueryResponse(c.body, &r);
    } else {
      FacetQueryResponse r;
      err = DecodeFacetQueryResponse(c.body, &r);
    }
    // The full text is compared, so the path counts as well: in the case with three counts the
    // second one is at fault and must be named values[1].count, not the wide numbers skipped
    // before it or the one after it.
    EXPECT_EQ(err.Text(), c.error) << c.body;
  }
}

// Attributes take any JSON value and print with their keys sorted, so b, a, c, d comes back as a,
// b, c, d. Numbers lose precision beyond what a double holds: 18446744073709551615 prints as
// 18446744073709552000. Underflow is tolerated, with 1e-400 becoming 0, but overflow such as 1e400
// is an error.
TEST(DecodeQuery, AnyValuesInAttributes) {
  ExpectCases(
      Query,
      {
          {R"({"matches":[{"attributes":{"b":1,"a":"x","c":[true,false,null,{"z":1.5}],"d":{}}}]})",
           R"({"status":"","matches":[{"timestamp":"","severity":0,"message":"",)"
           R"("attributes":{"a":"x","b":1,"c":[true,false,null,{"z":1.5}],"d":{}}}]})"},
          // Integers of any size become doubles; -0 and underflow stay numbers.
          {R"({"matches":[{"attributes":{"big":123456789012345678901234567890,)"
           R"("u":18446744073709551615,"n":-123456789012345678901,"z":-0.0,"tiny":1e-400}}]})",
           R"({"status":"","matches":[{"timestamp":"","severity":0,"message":"",)"
           R"("attributes":{"big":1.2345678901234568e+29,"n":-123456789012345680000,)"
           R"("tiny":0,"u":18446744073709552000,"z":-0}}]})"},
          // A repeated key keeps its last value.
          {R"({"matches":[{"attributes":{"k":1,"k":2}}]})",
           R"({"status":"","matches":[{"timestamp":"","severity":0,"message":"","attributes":{"k":2}}]})"},
          {R"({"matches":[{"attributes":{"x":1e400}}]})", "error"},
      });
}

// Names match in any letter case at both levels, the answer and its events, and print in their
// usual spelling. The folding reaches two characters outside ASCII, but an added, missing or
// accented letter makes the name unknown, and the member is then ignored without an error.
TEST(DecodeQuery, MemberNamesMatchIgnoringCase) {
  ExpectCases(
      Query,
      {
          {R"({"STATUS":"success","Matches":[{"Severity":4,"MESSAGE":"m","TimeStamp":"t"}]})",
           R"({"status":"success","matches":[{"timestamp":"t","severity":4,"message":"m"}]})"},
          // KELVIN SIGN folds to k, LONG S to s; other look-alikes do not match.
          {"{\"\xc5\xbftatus\":\"ok\",\"continuationto\xe2\x84\xaa"
           "en\":\"t\"}",
           R"({"status":"ok","matches":null,"continuationToken":"t"})"},
          {"{\"st\xc3\xa4tus\":\"ok\",\"status_\":\"x\",\"statu\":\"y\"}",
           R"({"status":"","matches":null})"},
          // Every member that matches is applied in order: the last one wins.
          {R"({"status":"a","Status":"b","STATUS":"c"})", R"({"status":"c","matches":null})"},
      });
}

TEST(DecodeQuery, TextRepairs) {
  const std::string fffd = "\xef\xbf\xbd";
  // Builds the expected output only; the argument is the text as printed, so characters that the
  // writer escapes must be given escaped.
  auto status = [](const std::string& s) { return R"({"status":")" + s + R"(","matches":null})"; };
  // Some literals are split after a hex escape because C++ would otherwise take a following letter
  // such as b as one more hex digit.
  ExpectCases(Query, {
                         {"{\"status\":\"a\xff"
                          "b\"}",
                          status("a" + fffd + "b")},
                         {"{\"status\":\"\xe2\x82\"}", status(fffd + fffd)},
                         {R"({"status":"\ud800"})", status(fffd)},
                         {R"({"status":"\udc00x"})", status(fffd + "x")},
                         {R"({"status":"\ud800\u0041"})", status(fffd + "A")},
                         {R"({"status":"\ud83d\ude00"})", status("\xf0\x9f\x98\x80")},
                         {R"({"status":"\udc00\ud83d\ude00"})", status(fffd + "\xf0\x9f\x98\x80")},
                         {R"({"status":"\ud800\ud800\udc00"})", status(fffd + "\xf0\x90\x80\x80")},
                         {R"({"status":"\\ud800 \"\ud800"})", status(R"(\\ud800 \")" + fffd)},
                         {R"({"status":"\u003c\u0000"})", status(R"(\u003c\u0000)")},
                         // Repair of one problem must not hide another.
                         {"{\"status\":\"\xff\",\"x\":tru}", "error"},
                         {R"({"status":"\ud800","x":01})", "error"},
                     });
  // Repair must reach the keys of attributes as well as their values: here the key is a raw bad
  // byte and the value a lone low surrogate escape, and both end up as U+FFFD.
  QueryResponse r;
  ASSERT_FALSE(DecodeQueryResponse("{\"matches\":[{\"attributes\":{\"\xff\":\"\\udfff\"}}]}", &r));
  ASSERT_EQ(r.Matches->size(), 1u);
  const JSONValue* v = (*r.Matches)[0].Attributes.Find(fffd);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->as_string(), fffd);
}

// Decoding writes over the record it is given instead of resetting it, so a caller that reuses a
// record keeps whatever the new body does not set.
TEST(DecodeQuery, OverlaysAbsentAndNullMembers) {
  QueryResponse r;
  r.Status = "keep";
  r.Message = "old";
  r.ContinuationToken = "tok";
  r.Matches = std::vector<LogEvent>(2);
  // "status" is null and the token and matches are absent: all three keep their old values, and
  // only the message changes.
  ASSERT_FALSE(DecodeQueryResponse(R"({"status":null,"message":"new"})", &r));
  EXPECT_EQ(r.Status, "keep");
  EXPECT_EQ(r.Message, "new");
  EXPECT_EQ(r.ContinuationToken, "tok");
  EXPECT_EQ(r.Matches->size(), 2u);

  // An array that is present replaces the old one as a whole: two events become one, not three.
  ASSERT_FALSE(DecodeQueryResponse(R"({"matches":[{"message":"fresh"}]})", &r));
  ASSERT_EQ(r.Matches->size(), 1u);
  EXPECT_EQ((*r.Matches)[0].Message, "fresh");

  // A null document counts as success and changes nothing, just like a null member.
  ASSERT_FALSE(DecodeQueryResponse("null", &r));
  EXPECT_EQ(r.Status, "keep");
}

TEST(DecodeQuery, ErrorsNameTheMember) {
  QueryResponse r;
  // The first event is valid, so the index in the path, counted from zero, has to be 1.
  Error err = DecodeQueryResponse(R"({"matches":[{},{"severity":1.5}]})", &r);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("matches[1].severity"), std::string::npos) << err.Text();
  // The failure carries its path in the text only; AsSedgeway must give null for it.
  EXPECT_EQ(err.AsSedgeway(), nullptr);

  // Nesting deeper than the parser allows fails cleanly.
  const std::string deep = R"({"matches":[{"attributes":{"a":)" + std::string(5000, '[') +
                           std::string(5000, ']') + "}}]}";
  // The 5000 brackets are balanced and the rest of the body is valid, so the depth alone is what
  // makes this fail.
  EXPECT_TRUE(DecodeQueryResponse(deep, &r));
}

std::string Power(std::string_view body) { return RoundTrip(DecodePowerQueryResponse, body); }

// Zero omittedEvents and null warnings vanish from the output, whereas absent columns and values
// print as null. Nulls inside arrays differ by type: a null column becomes one with an empty name
// and a null warning an empty string, but a null row or result stays null. Unlike severity,
// matchingEvents takes a 30-digit integer and rounds it to 1.2345678901234568e+29.
TEST(DecodePowerQuery, RowsResultsAndOmissions) {
  ExpectCases(
      Power,
      {
          {R"({"status":"success","matchingEvents":5,"omittedEvents":0,)"
           R"("columns":[{"name":"a"},null,{"NAME":"b"}],"values":[[1,"x",null,true,{"k":[]}],null,[]],)"
           R"("warnings":null,"results":[{"b":1,"a":2},null]})",
           R"({"status":"success","matchingEvents":5,"columns":[{"name":"a"},{"name":""},{"name":"b"}],)"
           R"("values":[[1,"x",null,true,{"k":[]}],null,[]],"results":[{"a":2,"b":1},null]})"},
          {R"({"status":"success","matchingEvents":123456789012345678901234567890,"warnings":["w",null]})",
           R"({"status":"success","matchingEvents":1.2345678901234568e+29,"columns":null,)"
           R"("values":null,"warnings":["w",""]})"},
          {R"({"values":[1]})", "error"},
          {R"({"values":[{"a":1}]})", "error"},
          {R"({"results":[[1]]})", "error"},
          {R"({"results":["a"]})", "error"},
          {R"({"columns":["a"]})", "error"},
          {R"({"columns":[{"name":1}]})", "error"},
          {R"({"warnings":[1]})", "error"},
          {R"({"matchingEvents":"5"})", "error"},
          {R"({"matchingEvents":1e400})", "error"},
      });
}

std::string Numeric(std::string_view body) { return RoundTrip(DecodeNumericQueryResponse, body); }
std::string Facet(std::string_view body) { return RoundTrip(DecodeFacetQueryResponse, body); }
std::string Timeseries(std::string_view body) {
  return RoundTrip(DecodeTimeseriesQueryResponse, body);
}

TEST(DecodeOtherAnswers, NumericFacetTimeseries) {
  // A null bucket prints as 0, and -0.0 keeps its sign as -0.
  ExpectCases(Numeric, {
                           {R"({"status":"success","values":[1,2.5,null,-0.0,1e-7,12345678]})",
                            R"({"status":"success","values":[1,2.5,0,-0,1e-7,12345678]})"},
                           {R"({"status":"error","message":"bad query"})",
                            R"({"status":"error","message":"bad query","values":null})"},
                           {R"({"values":["1"]})", "error"},
                           {R"({"values":[[1]]})", "error"},
                       });
  // A null entry turns into an empty one with count 0. Counts follow the same integer rules as
  // severity, so 1.0 is refused.
  ExpectCases(
      Facet,
      {
          {R"({"status":"success","values":[{"value":"GET","count":42},null,{"VALUE":"x"}]})",
           R"({"status":"success","values":[{"value":"GET","count":42},{"value":"","count":0},)"
           R"({"value":"x","count":0}]})"},
          {R"({"values":[{"count":1.0}]})", "error"},
          {R"({"values":[{"count":9223372036854775808}]})", "error"},
          {R"({"values":[{"value":5}]})", "error"},
      });
  // A null series and a series whose values are null print alike, but an empty values array stays
  // [].
  ExpectCases(
      Timeseries,
      {
          {R"({"status":"success","results":[{"values":[1,2]},null,{"values":null},{"values":[]}]})",
           R"({"status":"success","results":[{"values":[1,2]},{"values":null},{"values":null},)"
           R"({"values":[]}]})"},
          {R"({"results":[[1]]})", "error"},
          {R"({"results":[{"values":{}}]})", "error"},
      });
}

// A null bucket prints as 0 (above) but stays known as a gap, in both the
// numeric and the timeseries answer; a later decode starts afresh.
TEST(DecodeOtherAnswers, NullBucketsAreKeptApartFromZero) {
  NumericQueryResponse numeric;
  ASSERT_FALSE(
      DecodeNumericQueryResponse(std::string_view(R"({"values":[null,0,2,null]})"), &numeric));
  // Values holds 0 at each null so that positions still line up with the body, and Nulls lists
  // where those were. The real zero at index 1 must not appear there.
  EXPECT_EQ(*numeric.Values, (std::vector<double>{0, 0, 2, 0}));
  EXPECT_EQ(numeric.Nulls, (std::vector<size_t>{0, 3}));
  // The same record is used again on purpose: positions 0 and 3 left from the first body would be
  // wrong for this one, which has a single bucket.
  ASSERT_FALSE(DecodeNumericQueryResponse(std::string_view(R"({"values":[0]})"), &numeric));
  EXPECT_TRUE(numeric.Nulls.empty());

  TimeseriesQueryResponse series;
  std::string body = R"({"results":[{"values":[1,null]},{"values":[null]}]})";
  ASSERT_FALSE(DecodeTimeseriesQueryResponse(&body, &series));
  // Positions count within each series, so the second series starts again from 0.
  EXPECT_EQ((*series.Results)[0].Nulls, (std::vector<size_t>{1}));
  EXPECT_EQ((*series.Results)[1].Nulls, (std::vector<size_t>{0}));
}

// A body read into a string with spare capacity is parsed where it lies: the
// bytes after its end (here a second document) must play no part, and the
// repair path must still work.
TEST(DecodeInPlace, ReadsOnlyTheBody) {
  // The first text can be parsed as it stands; the second holds an invalid byte and so goes
  // through repair.
  for (const std::string& text :
       {std::string(R"({"status":"success","matches":[{"message":"a"}]})"),
        std::string("{\"status\":\"success\",\"matches\":[{\"message\":\"\xff\"}]}")}) {
    std::string body = text + R"(]}{"status":"error","matches":[{"message":"b"}]})";
    // The order matters: the string is grown with its tail first and then cut back to the text.
    // Shrinking keeps the capacity, so the spare room and the rest of the tail lie behind the new
    // end.
    body.reserve(body.size() + 128);
    body.resize(text.size());
    QueryResponse r;
    ASSERT_FALSE(DecodeQueryResponse(&body, &r)) << text;
    EXPECT_EQ(r.Status, "success");
    ASSERT_TRUE(r.Matches.has_value());
    ASSERT_EQ(r.Matches->size(), 1u);
    // The same text decoded through the string_view overload serves as the reference, which covers
    // the repaired message without spelling it out.
    QueryResponse from_view;
    ASSERT_FALSE(DecodeQueryResponse(std::string_view(text), &from_view));
    EXPECT_EQ((*r.Matches)[0].Message, (*from_view.Matches)[0].Message);
  }
  // The closing "]}" belongs to the part cut off, so the body proper is incomplete and must be
  // refused, whatever its buffer held before.
  const std::string truncated = R"({"status":"success","matches":[)";
  std::string body = truncated + "]}";
  body.reserve(body.size() + 128);
  body.resize(truncated.size());
  QueryResponse r;
  EXPECT_TRUE(DecodeQueryResponse(&body, &r));
}

}  // namespace
}  // namespace sedgeway
