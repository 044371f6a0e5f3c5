#include "client/records.h"

#include <gtest/gtest.h>

#include <string>

namespace sedgeway {
namespace {

template <typename T>
std::string Json(const T& record, bool indent = false) {
  std::string out;
  JsonWriter w(&out, indent);
  record.WriteJson(w);
  EXPECT_TRUE(w.ok());
  return out;
}

TEST(RecordJson, QueryResponseMissingVersusEmptyMatches) {
  QueryResponse r;
  r.Status = "success";
  EXPECT_EQ(Json(r), R"({"status":"success","matches":null})");
  r.Matches.emplace();
  EXPECT_EQ(Json(r), R"({"status":"success","matches":[]})");
  EXPECT_EQ(Json(r, true), "{\n  \"status\": \"success\",\n  \"matches\": []\n}");
  r.Message = "m";
  r.ContinuationToken = "tok";
  EXPECT_EQ(Json(r),
            R"({"status":"success","message":"m","matches":[],"continuationToken":"tok"})");
}

TEST(RecordJson, LogEventOmitsEmptyThreadAndAttributes) {
  LogEvent e;
  EXPECT_EQ(Json(e), R"({"timestamp":"","severity":0,"message":""})");

  e.Timestamp = "1705312805123456789";
  e.Severity = 3;
  e.Message = "a<b>&c";
  e.Thread = "worker-1";
  e.Attributes.Set("status", JsonValue::Number(1000000));
  e.Attributes.Set("path", JsonValue::String("/api"));
  e.Attributes.Set("nothing", JsonValue());
  EXPECT_EQ(Json(e),
            R"({"timestamp":"1705312805123456789","severity":3,"message":"a\u003cb\u003e\u0026c",)"
            R"("thread":"worker-1","attributes":{"nothing":null,"path":"/api","status":1000000}})");
}

TEST(RecordJson, PowerQueryResponseOmissionsAndNullRows) {
  PowerQueryResponse r;
  r.Status = "success";
  r.Warnings.emplace();  // empty: left out like a missing list
  r.Results.emplace();
  EXPECT_EQ(Json(r), R"({"status":"success","columns":null,"values":null})");

  r.MatchingEvents = 12.5;
  r.OmittedEvents = -0.0;  // equal to 0, so left out
  r.Columns = std::vector<PowerQueryColumn>{{"host"}, {"n"}};
  r.Values.emplace();
  r.Values->push_back(JsonArray{JsonValue::String("a"), JsonValue::Number(1e21)});
  r.Values->push_back(std::nullopt);
  r.Values->push_back(JsonArray{});
  r.Warnings->push_back("slow");
  JsonObject entry;
  entry.Set("k", JsonValue::Bool(true));
  r.Results->push_back(entry);
  r.Results->push_back(std::nullopt);
  EXPECT_EQ(Json(r),
            R"({"status":"success","matchingEvents":12.5,"columns":[{"name":"host"},{"name":"n"}],)"
            R"("values":[["a",1e+21],null,[]],"warnings":["slow"],"results":[{"k":true},null]})");
}

TEST(RecordJson, NumericFacetAndTimeseries) {
  NumericQueryResponse n;
  n.Status = "error";
  n.Message = "bad";
  EXPECT_EQ(Json(n), R"({"status":"error","message":"bad","values":null})");
  n.Values = std::vector<double>{1, 2.5, 0, 1e-7};
  EXPECT_EQ(Json(n), R"({"status":"error","message":"bad","values":[1,2.5,0,1e-7]})");

  FacetQueryResponse f;
  f.Status = "success";
  f.Values = std::vector<FacetValue>{{"GET", 42}, {"", 0}};
  EXPECT_EQ(Json(f),
            R"({"status":"success","values":[{"value":"GET","count":42},{"value":"","count":0}]})");

  TimeseriesQueryResponse t;
  t.Status = "success";
  t.Results.emplace();
  t.Results->push_back(TimeseriesResult{});
  t.Results->push_back(TimeseriesResult{std::vector<double>{}});
  t.Results->push_back(TimeseriesResult{std::vector<double>{3}});
  EXPECT_EQ(Json(t),
            R"({"status":"success","results":[{"values":null},{"values":[]},{"values":[3]}]})");
  EXPECT_EQ(Json(t, true),
            "{\n  \"status\": \"success\",\n  \"results\": [\n    {\n      \"values\": null\n"
            "    },\n    {\n      \"values\": []\n    },\n    {\n      \"values\": [\n"
            "        3\n      ]\n    }\n  ]\n}");
}

}  // namespace
}  // namespace sedgeway
