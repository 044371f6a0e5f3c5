// The five query operations: each builds its payload and sends it to its
// endpoint. Members are written in any order (the encoder sorts them); empty
// texts and counts of zero or less are left out, except where the service
// needs the member.

#include <string>
#include <utility>

#include "base/errors/error.h"
#include "services/client/client.h"
#include "services/client/decode.h"
#include "services/client/payload.h"
#include "services/client/records.h"

namespace sedgeway {

namespace {

// Starts a payload with its query type. A timeseries request has this member inside its single
// query, not at the top level.
JSONObject WithType(const char* query_type) {
  JSONObject payload;
  payload.Set("queryType", JSONValue::String(query_type));
  return payload;
}

// Only the query type is certain to be sent: with empty texts and a MaxCount of 0 or -4 the
// payload is just "queryType":"log".
JSONObject QueryPayload(const QueryParams& p) {
  JSONObject payload = WithType("log");
  SetIfNotEmpty(&payload, {{"filter", &p.Filter},
                           {"startTime", &p.StartTime},
                           {"endTime", &p.EndTime},
                           {"pageMode", &p.PageMode},
                           {"columns", &p.Columns},
                           {"priority", &p.Priority},
                           {"continuationToken", &p.ContinuationToken}});
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  return payload;
}

JSONObject PowerQueryPayload(const PowerQueryParams& p) {
  JSONObject payload = WithType("complex");
  // Set directly rather than through SetIfNotEmpty, so the query and the start time go out even
  // when empty, as "query":"" and "startTime":"".
  payload.Set("query", JSONValue::String(p.Query));
  payload.Set("startTime", JSONValue::String(p.StartTime));
  SetIfNotEmpty(&payload, {{"endTime", &p.EndTime}, {"priority", &p.Priority}});
  return payload;
}

// A numeric query; also the one query of a timeseries request.
template <typename Params>
JSONObject NumericPayload(const Params& p) {
  // Params may be any type with the fields read here, which lets the numeric and timeseries
  // parameters share this code. A change to these members therefore changes both requests.
  JSONObject payload = WithType("numeric");
  payload.Set("startTime", JSONValue::String(p.StartTime));
  SetIfNotEmpty(&payload, {{"filter", &p.Filter},
                           {"function", &p.Function},
                           {"endTime", &p.EndTime},
                           {"priority", &p.Priority}});
  SetIfPositive(&payload, "buckets", p.Buckets);
  return payload;
}

JSONObject TimeseriesPayload(const TimeseriesQueryParams& p) {
  JSONObject query = NumericPayload(p);
  // Sent only when true; a false switch leaves the member out instead of sending false.
  if (p.OnlyUseSummaries) query.Set("onlyUseSummaries", JSONValue::Bool(true));
  // Only ever sent to turn summary creation off; otherwise the service decides.
  if (p.NoCreateSummaries) query.Set("createSummaries", JSONValue::Bool(false));
  JSONArray queries;
  // The query is moved into the list, so its members have to be complete before this point.
  queries.push_back(JSONValue::Object(std::move(query)));
  JSONObject payload;
  payload.Set("queries", JSONValue::Array(std::move(queries)));
  return payload;
}

JSONObject FacetPayload(const FacetQueryParams& p) {
  JSONObject payload = WithType("facet");
  // Like the start time, the field is sent even when empty, while the texts below are dropped.
  payload.Set("field", JSONValue::String(p.Field));
  payload.Set("startTime", JSONValue::String(p.StartTime));
  SetIfNotEmpty(&payload,
                {{"filter", &p.Filter}, {"endTime", &p.EndTime}, {"priority", &p.Priority}});
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  return payload;
}

}  // namespace

// The part of an operation that follows the request: judging the decoded
// answer.
template <typename Record>
Error Client::Call(Context& ctx, const std::string& endpoint, JSONObject payload,
                   Error (*decode)(const std::string*, Record*), Record* out) {
  std::string body;
  // An error from the request is returned as it came, so a network or configuration error keeps
  // its own type and is not reported as a parse error.
  if (Error err = Fetch(ctx, endpoint, std::move(payload), /*log_response=*/true, &body)) {
    return err;
  }
  // Decoded into a local record and moved to *out only after the status check, so the caller's
  // record is untouched on any failure.
  Record answer;
  if (Error err = decode(&body, &answer)) return NewParseError("failed to parse response", err);
  // The comparison is exact: "Success" and "success " are both refused. It needs a decoded record,
  // so a body that is not the expected JSON has already ended as a parse error above.
  if (answer.Status != kSuccessStatus) return AnswerError(answer.Message);
  *out = std::move(answer);
  return Error();
}

template <typename Answer>
Error Client::CallKept(Context& ctx, const std::string& endpoint, JSONObject payload, Answer* out) {
  // Does the same steps as Call, but for answers that decode themselves and keep status and
  // message in a Header. The body text is taken from answer_buffers_ instead of being built new,
  // and Decode receives both the text and answer_buffers_.
  std::string body = answer_buffers_->TakeText();
  if (Error err = Fetch(ctx, endpoint, std::move(payload), /*log_response=*/true, &body)) {
    return err;
  }
  Answer answer;
  if (Error err = answer.Decode(&body, answer_buffers_)) {
    return NewParseError("failed to parse response", err);
  }
  // Judged before the move, so a refused answer never reaches the caller, just as in Call.
  if (answer.Header.Status != kSuccessStatus) return AnswerError(answer.Header.Message);
  *out = std::move(answer);
  return Error();
}

Error Client::FetchQuery(Context& ctx, const QueryParams& p, QueryAnswer* out) {
  return CallKept(ctx, "query", QueryPayload(p), out);
}

Error Client::FetchPowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryAnswer* out) {
  return CallKept(ctx, "powerQuery", PowerQueryPayload(p), out);
}

Error Client::NumericQuery(Context& ctx, const NumericQueryParams& p, NumericQueryResponse* out) {
  // The record type is deduced from both the decoder and out, so a decoder that does not belong to
  // the answer type fails to compile.
  return Call(ctx, "numericQuery", NumericPayload(p), DecodeNumericQueryResponse, out);
}

Error Client::TimeseriesQuery(Context& ctx, const TimeseriesQueryParams& p,
                              TimeseriesQueryResponse* out) {
  // The params go through TimeseriesPayload, which wraps a numeric query in a list; the answer is
  // then handled by Call like the numeric and facet ones.
  return Call(ctx, "timeseriesQuery", TimeseriesPayload(p), DecodeTimeseriesQueryResponse, out);
}

Error Client::FacetQuery(Context& ctx, const FacetQueryParams& p, FacetQueryResponse* out) {
  return Call(ctx, "facetQuery", FacetPayload(p), DecodeFacetQueryResponse, out);
}

}  // namespace sedgeway
