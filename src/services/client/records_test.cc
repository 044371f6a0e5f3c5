/*
 * Checks the JSON of the answer records against exact text, so member order, omissions, number
 * forms and spacing all count. Each test builds its records by hand and often prints one record
 * several times while filling it, so later cases depend on the members set earlier.
 */
#include "services/client/records.h"

#include <gtest/gtest.h>

#include <string>

namespace sedgeway {
namespace {

// Also checks that the writer reports no error. EXPECT lets the helper go on and return the text,
// so a failing case still shows what was written.
template <typename T>
std::string JSON(const T& record, bool indent = false) {
  std::string out;
  JSONWriter w(&out, indent);
  record.WriteJSON(w);
  EXPECT_TRUE(w.ok());
  return out;
}

TEST(RecordJSON, QueryResponseMissingVersusEmptyMatches) {
  QueryResponse r;
  r.Status = "success";
  EXPECT_EQ(JSON(r), R"({"status":"success","matches":null})");
  // Makes the list present but empty, which turns null into [].
  r.Matches.emplace();
  EXPECT_EQ(JSON(r), R"({"status":"success","matches":[]})");
  EXPECT_EQ(JSON(r, true), "{\n  \"status\": \"success\",\n  \"matches\": []\n}");
  // Set after the list, yet printed before it: the order is that of the writer, not of the
  // assignments.
  r.Message = "m";
  r.ContinuationToken = "tok";
  EXPECT_EQ(JSON(r),
            R"({"status":"success","message":"m","matches":[],"continuationToken":"tok"})");
}

TEST(RecordJSON, LogEventOmitsEmptyThreadAndAttributes) {
  LogEvent e;
  EXPECT_EQ(JSON(e), R"({"timestamp":"","severity":0,"message":""})");

  e.Timestamp = "1705312805123456789";
  e.Severity = 3;
  e.Message = "a<b>&c";
  e.Thread = "worker-1";
  // Set in the order status, path, nothing, but expected sorted by key. The null value stays a
  // member, and 1000000 prints without an exponent.
  e.Attributes.Set("status", JSONValue::Number(1000000));
  e.Attributes.Set("path", JSONValue::String("/api"));
  e.Attributes.Set("nothing", JSONValue());
  EXPECT_EQ(JSON(e),
            R"({"timestamp":"1705312805123456789","severity":3,"message":"a\u003cb\u003e\u0026c",)"
            R"("thread":"worker-1","attributes":{"nothing":null,"path":"/api","status":1000000}})");
}

TEST(RecordJSON, PowerQueryResponseOmissionsAndNullRows) {
  PowerQueryResponse r;
  r.Status = "success";
  r.Warnings.emplace();  // empty: left out like a missing list
  r.Results.emplace();
  EXPECT_EQ(JSON(r), R"({"status":"success","columns":null,"values":null})");

  r.MatchingEvents = 12.5;
  r.OmittedEvents = -0.0;  // equal to 0, so left out
  r.Columns = std::vector<PowerQueryColumn>{{"host"}, {"n"}};
  r.Values.emplace();
  // 1e21 is expected in exponent form, as 1e+21.
  r.Values->push_back(JSONArray{JSONValue::String("a"), JSONValue::Number(1e21)});
  // A null row between two others must keep its place, and the empty row after it must print as
  // [], not null.
  r.Values->push_back(std::nullopt);
  r.Values->push_back(JSONArray{});
  r.Warnings->push_back("slow");
  JSONObject entry;
  entry.Set("k", JSONValue::Bool(true));
  r.Results->push_back(entry);
  r.Results->push_back(std::nullopt);
  EXPECT_EQ(JSON(r),
            R"({"status":"success","matchingEvents":12.5,"columns":[{"name":"host"},{"name":"n"}],)"
            R"("values":[["a",1e+21],null,[]],"warnings":["slow"],"results":[{"k":true},null]})");
}

TEST(RecordJSON, NumericFacetAndTimeseries) {
  NumericQueryResponse n;
  n.Status = "error";
  n.Message = "bad";
  EXPECT_EQ(JSON(n), R"({"status":"error","message":"bad","values":null})");
  // The 0 inside the list must stay, unlike a zero count in the power query answer, and 1e-7 takes
  // the exponent form.
  n.Values = std::vector<double>{1, 2.5, 0, 1e-7};
  EXPECT_EQ(JSON(n), R"({"status":"error","message":"bad","values":[1,2.5,0,1e-7]})");

  FacetQueryResponse f;
  f.Status = "success";
  // The second entry shows that an empty value and a count of 0 are still written.
  f.Values = std::vector<FacetValue>{{"GET", 42}, {"", 0}};
  EXPECT_EQ(JSON(f),
            R"({"status":"success","values":[{"value":"GET","count":42},{"value":"","count":0}]})");

  TimeseriesQueryResponse t;
  t.Status = "success";
  t.Results.emplace();
  // Three cases side by side: no list, an empty list and a list of one.
  t.Results->push_back(TimeseriesResult{});
  t.Results->push_back(TimeseriesResult{std::vector<double>{}});
  t.Results->push_back(TimeseriesResult{std::vector<double>{3}});
  EXPECT_EQ(JSON(t),
            R"({"status":"success","results":[{"values":null},{"values":[]},{"values":[3]}]})");
  // Indented, the empty inner list stays on one line while [3] is spread over three.
  EXPECT_EQ(JSON(t, true),
            "{\n  \"status\": \"success\",\n  \"results\": [\n    {\n      \"values\": null\n"
            "    },\n    {\n      \"values\": []\n    },\n    {\n      \"values\": [\n"
            "        3\n      ]\n    }\n  ]\n}");
}

}  // namespace
}  // namespace sedgeway
