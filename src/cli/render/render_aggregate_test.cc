/*
 * Pins the exact bytes of the three CSV renderers, with each case writing into a StringWriter and
 * comparing its text. The table tests build answers both from decoded records and straight from
 * JSON text, and require the same output from the two. The numeric and facet tests cover notation,
 * quoting and empty input.
 */
#include "cli/render/render_aggregate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io/output.h"
#include "services/client/decode.h"

namespace sedgeway {
namespace {

// Builds a successful response. Columns is always present here, even if empty, which differs from
// a response that never had it set; a nullopt row stands for a null one.
PowerQueryResponse Table(std::vector<std::string> columns,
                         std::vector<std::optional<JSONArray>> rows) {
  PowerQueryResponse r;
  r.Status = "success";
  r.Columns.emplace();
  for (auto& name : columns) r.Columns->push_back(PowerQueryColumn{name});
  r.Values = std::move(rows);
  return r;
}

// Rows need not match the header's width: the fifth has five cells under two columns. A comma or a
// leading space brings quotes, and both the empty row and the null row print an empty line.
TEST(OutputPowerQueryCSVTest, HeaderRowsAndCellText) {
  JSONObject obj;
  obj.Set("k", JSONValue::String("v"));
  const PowerQueryResponse r =
      Table({"serverHost", "count"},
            {
                JSONArray{JSONValue::String("web-1"), JSONValue::Number(12)},
                JSONArray{JSONValue::String("web 2"), JSONValue::Number(3.5)},
                JSONArray{JSONValue::String("a,b"), JSONValue::Number(2000000)},
                JSONArray{JSONValue::String(" lead"), JSONValue()},
                JSONArray{JSONValue::Array({JSONValue::String("a"), JSONValue::String("b")}),
                          JSONValue::Object(obj), JSONValue::Number(1234567),
                          JSONValue::Number(0.00001), JSONValue::Bool(true)},
                JSONArray{},
                std::nullopt,
            });
  StringWriter out;
  OutputPowerQueryCSV(out, PowerQueryAnswer::FromRecord(r));
  EXPECT_EQ(out.text(),
            "serverHost,count\n"
            "web-1,12\n"
            "web 2,3.5\n"
            "\"a,b\",2e+06\n"
            "\" lead\",<nil>\n"
            "[a b],map[k:v],1.234567e+06,1e-05,true\n"
            "\n"
            "\n");
}

// Rows read from the answer's text print as the same rows decoded whole,
// whatever kind of cell each place held in the row before.
TEST(OutputPowerQueryCSVTest, RowsFromTheTextPrintAsDecodedWhole) {
  // Each place changes kind from row to row, the first going from number to bool to string, so a
  // reused cell that kept anything of its former value would show up in the output.
  const std::string rows =
      R"([1234567,"x",2.5],[true,1,null],["t\"q",[1,"y"],12345678901234567],null,[],)"
      R"([false,-7654321,0.1],["a\nb","",-0],[1e3,1e300,"\u00e9"])";
  // Once, and as an answer of megabytes, whose index is laid out otherwise.
  for (const int copies : {1, 40000}) {
    // One copy of the rows is 131 bytes, so 40000 of them joined by commas make a body of about 5
    // MB.
    std::string body =
        R"({"status":"success","columns":[{"name":"a"},{"name":"b"},{"name":"c"}],"values":[)";
    for (int i = 0; i < copies; ++i) body += (i == 0 ? "" : ",") + rows;
    body += "]}";
    PowerQueryResponse whole;
    const Error err = DecodePowerQueryResponse(body, &whole);
    ASSERT_FALSE(err) << err.Text();
    StringWriter want;
    OutputPowerQueryCSV(want, PowerQueryAnswer::FromRecord(whole));
    std::string text = body;
    PowerQueryAnswer kept;
    ASSERT_FALSE(kept.Decode(&text));
    StringWriter got;
    OutputPowerQueryCSV(got, kept);
    EXPECT_EQ(got.text(), want.text()) << copies;
    // Comparing the two outputs would not notice both being wrong in the same way, so a known
    // piece is checked literally as well.
    EXPECT_NE(want.text().find("1.234567e+06,x,2.5\ntrue,1,<nil>\n"), std::string::npos)
        << want.text().substr(0, 200);
  }
}

TEST(OutputPowerQueryCSVTest, NoColumnsNoValuesPrintsNothing) {
  PowerQueryResponse empty;
  PowerQueryResponse empty_lists = Table({}, {});
  StringWriter out;
  OutputPowerQueryCSV(out, PowerQueryAnswer::FromRecord(empty));
  // Written to the same `out`, so the empty text proves that neither absent nor empty lists print
  // a line.
  OutputPowerQueryCSV(out, PowerQueryAnswer::FromRecord(empty_lists));
  EXPECT_EQ(out.text(), "");
}

TEST(OutputNumericCSVTest, OneRecordInPositionalNotation) {
  // Very small and very large values are spelled out in full digits, and an empty list still gives
  // one line break.
  const struct {
    std::vector<double> values;
    const char* want;
  } cases[] = {
      {{1, 2.5, 0}, "1,2.5,0\n"},
      {{0.5, 1000000}, "0.5,1000000\n"},
      {{12345678, 1234567, -3, 0.25}, "12345678,1234567,-3,0.25\n"},
      {{1.5e-7}, "0.00000015\n"},
      {{1e21}, "1000000000000000000000\n"},
      {{}, "\n"},
  };
  for (const auto& c : cases) {
    StringWriter out;
    OutputNumericCSV(out, c.values);
    EXPECT_EQ(out.text(), c.want);
  }
}

// The value comes last, so an empty one leaves the line ending in its comma.
TEST(OutputFacetCSVTest, CountFirstInOrderReceived) {
  StringWriter out;
  OutputFacetCSV(out, {{"/home", 42}, {"/a,b", 7}, {" x", -1}, {"", 0}});
  EXPECT_EQ(out.text(),
            "count,value\n"
            "42,/home\n"
            "7,\"/a,b\"\n"
            "-1,\" x\"\n"
            "0,\n");
}

TEST(OutputFacetCSVTest, NoValuesPrintHeaderAlone) {
  StringWriter out;
  OutputFacetCSV(out, {});
  EXPECT_EQ(out.text(), "count,value\n");
}

}  // namespace
}  // namespace sedgeway
