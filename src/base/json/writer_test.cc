/*
 * Compares the encoder's output byte for byte with expected text, for strings, scalars and nested
 * values, and checks the object and value types through the same writer. Quote gives the
 * whole-string escaping that the piecewise version is measured against. SampleValue builds one
 * tree that the compact, indented and copy tests share, so a change to it alters the expected text
 * in all three.
 */
#include "base/json/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/json/value.h"

namespace sedgeway {
namespace {

std::string Quote(std::string_view s) {
  std::string out;
  AppendJSONString(&out, s);
  return out;
}

TEST(JSONString, Escapes) {
  struct Case {
    std::string in;
    const char* want;
  };
  // The row of control bytes passes its length, because the leading NUL would otherwise end the
  // string. Some literals are split after a hex escape: such an escape takes in every hex digit
  // that follows, so the b after \xa8 would become part of it.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"quote \" backslash \\ slash /", R"("quote \" backslash \\ slash /")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                           "\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      // Each byte of a broken sequence becomes one replacement.
      {"x\xff"
       "y",
       R"("x\ufffdy")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(JSONString, WrittenInPiecesIsTheSameText) {
  // Characters of every length, valid and broken, at every place a piece
  // may end.
  const std::string text =
      "a\"\xc3\xa9<\xe2\x82\xac\n\xf0\x9f\x98\x80\xe2\x80\xa8\xff\xe2\x82"
      "b\x80\x80\x80\x80\x80\xed\xa0\x80\xf0\x9f\x98\\";
  // Starts at 0, which must act like 1, and ends past the text's length, where one piece holds
  // everything.
  for (size_t piece = 0; piece <= text.size() + 1; ++piece) {
    SCOPED_TRACE(piece);
    std::string got;
    size_t pieces = 0;
    WriteJSONString(
        text,
        [&](std::string_view s) {
          got.append(s);
          ++pieces;
        },
        piece);
    EXPECT_EQ(got, Quote(text));
    // No piece stands for more than `piece` bytes and the three after them.
    EXPECT_GE(pieces, text.size() / (std::max<size_t>(piece, 1) + 3) + 1);
  }
}

// Keys are set out of order on purpose, so the expected texts also show that Set sorts them. The
// empty list and object are there for the indented form, where they must stay on one line.
JSONValue SampleValue() {
  JSONObject inner;
  inner.Set("b", JSONValue::Number(1));
  inner.Set("a", JSONValue::String("x"));
  JSONObject top;
  top.Set("list", JSONValue::Array({JSONValue::Number(1.5), JSONValue(), JSONValue::Bool(true)}));
  top.Set("empty_list", JSONValue::Array({}));
  top.Set("empty_obj", JSONValue::Object({}));
  top.Set("obj", JSONValue::Object(std::move(inner)));
  return JSONValue::Object(std::move(top));
}

TEST(JSONWriter, CompactHasNoBlanksAndSortedKeys) {
  std::string out;
  JSONWriter w(&out, false);
  w.Value(SampleValue());
  EXPECT_TRUE(w.ok());
  // The number 1 is held as a double, yet must print without a fraction.
  EXPECT_EQ(out,
            R"({"empty_list":[],"empty_obj":{},"list":[1.5,null,true],"obj":{"a":"x","b":1}})");
}

TEST(JSONWriter, IndentedLikeTwoBlankMarshalIndent) {
  std::string out;
  JSONWriter w(&out, true);
  w.Value(SampleValue());
  EXPECT_EQ(out,
            "{\n"
            "  \"empty_list\": [],\n"
            "  \"empty_obj\": {},\n"
            "  \"list\": [\n"
            "    1.5,\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"obj\": {\n"
            "    \"a\": \"x\",\n"
            "    \"b\": 1\n"
            "  }\n"
            "}");
}

TEST(JSONWriter, ScalarsAndTopLevelContainers) {
  std::string out;
  JSONWriter w(&out, true);
  w.BeginArray();
  // The lowest int64_t, written as a subtraction because 9223372036854775808 does not fit the type
  // as a literal.
  w.Int(-9223372036854775807 - 1);
  // This and the next value lie just outside the plain decimal range: 1e21 is its excluded upper
  // end, and 1e-7 is below its lower end of 1e-6.
  w.Double(1e21);
  w.Double(1e-7);
  w.String("<");
  w.Bool(false);
  w.EndArray();
  EXPECT_EQ(out, "[\n  -9223372036854775808,\n  1e+21,\n  1e-7,\n  \"\\u003c\",\n  false\n]");

  // A container closed without elements gets no line break, even when indenting.
  std::string empty;
  JSONWriter e(&empty, true);
  e.BeginArray();
  e.EndArray();
  EXPECT_EQ(empty, "[]");
}

TEST(JSONWriter, NonFiniteNumbersFailWithFirstReason) {
  struct Case {
    double v;
    const char* error;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    std::string out;
    JSONWriter w(&out, false);
    w.BeginArray();
    w.Double(1);
    w.Double(c.v);
    // A second failure with a different reason: in the infinity rows the error would turn into NaN
    // if the writer kept the last one.
    w.Double(std::nan(""));
    w.EndArray();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error(), c.error);
  }
}

TEST(JSONObject, SetReplacesAndFinishKeepsLastOfEqualKeys) {
  JSONObject o;
  o.Set("b", JSONValue::Number(1));
  o.Set("a", JSONValue::Number(2));
  o.Set("b", JSONValue::Number(3));
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.begin()->first, "a");
  EXPECT_EQ(o.Find("b")->as_number(), 3);
  // Sorts after both keys, so the search ends at end(), which Find must not dereference.
  EXPECT_EQ(o.Find("c"), nullptr);

  JSONObject p;
  p.Append("z", JSONValue::Number(1));
  p.Append("\xc3\xa9", JSONValue::Number(2));  // sorts after ASCII by bytes
  p.Append("Z", JSONValue::Number(3));
  p.Append("z", JSONValue::Number(4));
  p.Append("z", JSONValue::Number(5));
  // Five members take the insertion sort branch. Bytes order the keys as Z (0x5a), z (0x7a), then
  // 0xc3; the three z entries stay in the order 1, 4, 5 and merge into 5.
  p.Finish();
  std::string out;
  JSONWriter w(&out, false);
  // Passes p by copy, so the member values go through the JSONValue copy constructor before they
  // are printed.
  w.Value(JSONValue::Object(p));
  EXPECT_EQ(out, "{\"Z\":3,\"z\":5,\"\xc3\xa9\":2}");
}

TEST(JSONValue, CopyIsDeep) {
  JSONValue original = SampleValue();
  JSONValue copy = original;
  // Replacing the original destroys its arrays and objects, so the copy prints correctly only if
  // it owns its own.
  original = JSONValue::Number(7);
  std::string out;
  JSONWriter w(&out, false);
  w.Value(copy);
  EXPECT_EQ(out,
            R"({"empty_list":[],"empty_obj":{},"list":[1.5,null,true],"obj":{"a":"x","b":1}})");
}

}  // namespace
}  // namespace sedgeway
