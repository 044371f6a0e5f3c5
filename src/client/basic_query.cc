/*
 * Sends a log query to the service in two forms that share one payload, differing in whether the
 * answer is decoded into a QueryResponse.
 */
#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

namespace {

// Both callers build their request here, so a new query parameter reaches both when added once.
JsonObject QueryPayload(const QueryParams& p) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("log"));
  SetIfNotEmpty(&payload, "filter", p.Filter);
  SetIfNotEmpty(&payload, "startTime", p.StartTime);
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  SetIfNotEmpty(&payload, "pageMode", p.PageMode);
  SetIfNotEmpty(&payload, "columns", p.Columns);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  SetIfNotEmpty(&payload, "continuationToken", p.ContinuationToken);
  return payload;
}

}  // namespace

Error Client::Query(Context& ctx, const QueryParams& p, QueryResponse* out) {
  return Call(ctx, "query", QueryPayload(p), DecodeQueryResponse, out);
}

// Passes no decoder, unlike Query; the answer is handed over as a QueryAnswer.
Error Client::FetchQuery(Context& ctx, const QueryParams& p, QueryAnswer* out) {
  return CallKept(ctx, "query", QueryPayload(p), out);
}

}  // namespace sedgeway
