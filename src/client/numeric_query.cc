/*
 * Builds the JSON payload of a numeric query from its parameters and passes it to Call, along with
 * the decoder for the answer.
 */
#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

Error Client::NumericQuery(Context& ctx, const NumericQueryParams& p, NumericQueryResponse* out) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("numeric"));
  // Set unconditionally, like queryType; the remaining fields go through the SetIf helpers.
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, "filter", p.Filter);
  SetIfNotEmpty(&payload, "function", p.Function);
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfPositive(&payload, "buckets", p.Buckets);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return Call(ctx, "numericQuery", std::move(payload), DecodeNumericQueryResponse, out);
}

}  // namespace sedgeway
