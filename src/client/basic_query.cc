#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

Error Client::Query(Context& ctx, const QueryParams& p, QueryResponse* out) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("log"));
  SetIfNotEmpty(&payload, "filter", p.Filter);
  SetIfNotEmpty(&payload, "startTime", p.StartTime);
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  SetIfNotEmpty(&payload, "pageMode", p.PageMode);
  SetIfNotEmpty(&payload, "columns", p.Columns);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return Call(ctx, "query", std::move(payload), DecodeQueryResponse, out);
}

}  // namespace sedgeway
