#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

Error Client::PowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryResponse* out) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("complex"));
  payload.Set("query", JsonValue::String(p.Query));
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return Call(ctx, "powerQuery", std::move(payload), DecodePowerQueryResponse, out);
}

}  // namespace sedgeway
