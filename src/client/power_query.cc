#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

namespace {

JsonObject PowerQueryPayload(const PowerQueryParams& p) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("complex"));
  payload.Set("query", JsonValue::String(p.Query));
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return payload;
}

}  // namespace

Error Client::PowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryResponse* out) {
  return Call(ctx, "powerQuery", PowerQueryPayload(p), DecodePowerQueryResponse, out);
}

Error Client::FetchPowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryAnswer* out) {
  return CallKept(ctx, "powerQuery", PowerQueryPayload(p), out);
}

}  // namespace sedgeway
