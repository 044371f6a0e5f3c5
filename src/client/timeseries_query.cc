#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

Error Client::TimeseriesQuery(Context& ctx, const TimeseriesQueryParams& p,
                              TimeseriesQueryResponse* out) {
  JsonObject query;
  query.Set("queryType", JsonValue::String("numeric"));
  query.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&query, "filter", p.Filter);
  SetIfNotEmpty(&query, "function", p.Function);
  SetIfNotEmpty(&query, "endTime", p.EndTime);
  SetIfPositive(&query, "buckets", p.Buckets);
  SetIfNotEmpty(&query, "priority", p.Priority);
  if (p.OnlyUseSummaries) query.Set("onlyUseSummaries", JsonValue::Bool(true));
  // Only ever sent to turn summary creation off; otherwise the service decides.
  if (p.NoCreateSummaries) query.Set("createSummaries", JsonValue::Bool(false));

  JsonArray queries;
  queries.push_back(JsonValue::Object(std::move(query)));
  JsonObject payload;
  payload.Set("queries", JsonValue::Array(std::move(queries)));
  return Call(ctx, "timeseriesQuery", std::move(payload), DecodeTimeseriesQueryResponse, out);
}

}  // namespace sedgeway
