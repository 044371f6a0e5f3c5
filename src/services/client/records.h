#ifndef SEDGEWAY_SERVICES_CLIENT_RECORDS_H_
#define SEDGEWAY_SERVICES_CLIENT_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace sedgeway {

// Parameter records of the five query operations (passed by value; texts unchanged).
struct QueryParams {
  std::string Filter, StartTime, EndTime;
  int64_t MaxCount = 0;
  std::string PageMode, Columns, Priority;
  // The token of an earlier answer: asks for the page that follows it.
  std::string ContinuationToken;
};
struct PowerQueryParams {
  std::string Query, StartTime, EndTime, Priority;
};
struct NumericQueryParams {
  std::string Filter, Function, StartTime, EndTime;
  int64_t Buckets = 0;
  std::string Priority;
};
struct FacetQueryParams {
  std::string Filter, Field, StartTime, EndTime;
  int64_t MaxCount = 0;
  std::string Priority;
};
struct TimeseriesQueryParams {
  std::string Filter, Function, StartTime, EndTime;
  int64_t Buckets = 0;
  std::string Priority;
  bool OnlyUseSummaries = false;
  bool NoCreateSummaries = false;
};
struct TailParams {
  std::string Filter;
  int64_t Lines = 0;
  std::string Priority;
  // A token kept from an earlier tail: the first request for the latest
  // lines is skipped and polling resumes from it.
  std::string ContinuationToken;
  // When set, shown the continuation token of each answer before its events
  // are handed over; an error ends the tail with it.
  std::function<Error(const std::string& token)> CheckToken;
};

// Answer records. A list that the answer did not hold (absent or null) is
// std::nullopt and prints as null; an empty list prints as []. A null element
// of a list of records or texts or numbers decodes to the zero value.
// WriteJSON writes members in declaration order, leaving out those marked
// "omitted when empty".
struct LogEvent {
  std::string Timestamp;
  int64_t Severity = 0;
  std::string Message;
  std::string Thread;     // omitted when empty
  JSONObject Attributes;  // omitted when empty
  void WriteJSON(JSONWriter& w) const;
};

// The Status of an answer that the service carried out; any other is an
// API_ERROR with the answer's Message.
inline constexpr std::string_view kSuccessStatus = "success";

struct QueryResponse {
  std::string Status;
  std::string Message;  // omitted when empty
  std::optional<std::vector<LogEvent>> Matches;
  std::string ContinuationToken;  // omitted when empty
  void WriteJSON(JSONWriter& w) const;
};

struct PowerQueryColumn {
  std::string Name;
};

struct PowerQueryResponse {
  std::string Status;
  std::string Message;        // omitted when empty
  double MatchingEvents = 0;  // omitted when 0
  double OmittedEvents = 0;   // omitted when 0
  std::optional<std::vector<PowerQueryColumn>> Columns;
  // A row (or a Results entry) that was null in the answer is std::nullopt and
  // prints as null.
  std::optional<std::vector<std::optional<JSONArray>>> Values;
  std::optional<std::vector<std::string>> Warnings;               // omitted when empty
  std::optional<std::vector<std::optional<JSONObject>>> Results;  // omitted when empty
  void WriteJSON(JSONWriter& w) const;
};

struct NumericQueryResponse {
  std::string Status;
  std::string Message;  // omitted when empty
  std::optional<std::vector<double>> Values;
  // The positions in Values of the buckets that had no value (null in the
  // answer): 0 there, as the JSON and CSV forms print them, but a gap to a
  // chart. Not printed.
  std::vector<size_t> Nulls;
  void WriteJSON(JSONWriter& w) const;
};

struct FacetValue {
  std::string Value;
  int64_t Count = 0;
};

struct FacetQueryResponse {
  std::string Status;
  std::string Message;  // omitted when empty
  std::optional<std::vector<FacetValue>> Values;
  void WriteJSON(JSONWriter& w) const;
};

struct TimeseriesResult {
  std::optional<std::vector<double>> Values;
  std::vector<size_t> Nulls;  // as NumericQueryResponse::Nulls
};

struct TimeseriesQueryResponse {
  std::string Status;
  std::string Message;  // omitted when empty
  std::optional<std::vector<TimeseriesResult>> Results;
  void WriteJSON(JSONWriter& w) const;
};

// The JSON forms of the two answers that can be large, from a record that holds
// everything but the list and a function that writes the list's elements;
// with a null function the list prints as null. The records' WriteJSON and the
// answers read one element at a time (decode_stream.h) both use these.
void WriteQueryResponseJSON(JSONWriter& w, const QueryResponse& header,
                            const std::function<void()>* write_matches);
void WritePowerQueryResponseJSON(JSONWriter& w, const PowerQueryResponse& header,
                                 const std::function<void()>* write_values);
// The log answer's JSON in two halves, for a list written in pieces (pages):
// everything up to the "matches" key, and everything after the list.
void BeginQueryResponseJSON(JSONWriter& w, const QueryResponse& header);
void EndQueryResponseJSON(JSONWriter& w, const std::string& continuation_token);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_RECORDS_H_
