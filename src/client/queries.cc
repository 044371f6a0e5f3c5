// The five query operations: each builds its payload and sends it to its
// endpoint. Members are written in any order (the encoder sorts them); empty
// texts and counts of zero or less are left out, except where the service
// needs the member.

#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

namespace {

JsonObject WithType(const char* query_type) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String(query_type));
  return payload;
}

JsonObject QueryPayload(const QueryParams& p) {
  JsonObject payload = WithType("log");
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

JsonObject PowerQueryPayload(const PowerQueryParams& p) {
  JsonObject payload = WithType("complex");
  payload.Set("query", JsonValue::String(p.Query));
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, {{"endTime", &p.EndTime}, {"priority", &p.Priority}});
  return payload;
}

// A numeric query; also the one query of a timeseries request.
template <typename Params>
JsonObject NumericPayload(const Params& p) {
  JsonObject payload = WithType("numeric");
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, {{"filter", &p.Filter},
                           {"function", &p.Function},
                           {"endTime", &p.EndTime},
                           {"priority", &p.Priority}});
  SetIfPositive(&payload, "buckets", p.Buckets);
  return payload;
}

JsonObject TimeseriesPayload(const TimeseriesQueryParams& p) {
  JsonObject query = NumericPayload(p);
  if (p.OnlyUseSummaries) query.Set("onlyUseSummaries", JsonValue::Bool(true));
  // Only ever sent to turn summary creation off; otherwise the service decides.
  if (p.NoCreateSummaries) query.Set("createSummaries", JsonValue::Bool(false));
  JsonArray queries;
  queries.push_back(JsonValue::Object(std::move(query)));
  JsonObject payload;
  payload.Set("queries", JsonValue::Array(std::move(queries)));
  return payload;
}

JsonObject FacetPayload(const FacetQueryParams& p) {
  JsonObject payload = WithType("facet");
  payload.Set("field", JsonValue::String(p.Field));
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload,
                {{"filter", &p.Filter}, {"endTime", &p.EndTime}, {"priority", &p.Priority}});
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  return payload;
}

}  // namespace

Error Client::Query(Context& ctx, const QueryParams& p, QueryResponse* out) {
  return Call(ctx, "query", QueryPayload(p), DecodeQueryResponse, out);
}

Error Client::FetchQuery(Context& ctx, const QueryParams& p, QueryAnswer* out) {
  return CallKept(ctx, "query", QueryPayload(p), out);
}

Error Client::PowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryResponse* out) {
  return Call(ctx, "powerQuery", PowerQueryPayload(p), DecodePowerQueryResponse, out);
}

Error Client::FetchPowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryAnswer* out) {
  return CallKept(ctx, "powerQuery", PowerQueryPayload(p), out);
}

Error Client::NumericQuery(Context& ctx, const NumericQueryParams& p, NumericQueryResponse* out) {
  return Call(ctx, "numericQuery", NumericPayload(p), DecodeNumericQueryResponse, out);
}

Error Client::TimeseriesQuery(Context& ctx, const TimeseriesQueryParams& p,
                              TimeseriesQueryResponse* out) {
  return Call(ctx, "timeseriesQuery", TimeseriesPayload(p), DecodeTimeseriesQueryResponse, out);
}

Error Client::FacetQuery(Context& ctx, const FacetQueryParams& p, FacetQueryResponse* out) {
  return Call(ctx, "facetQuery", FacetPayload(p), DecodeFacetQueryResponse, out);
}

}  // namespace sedgeway
