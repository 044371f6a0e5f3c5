/*
 * Builds the facet query's request from its parameters and hands it to Call with the decoder that
 * turns the answer body into a FacetQueryResponse.
 */
#include <string>
#include <utility>

#include "client/answer.h"
#include "client/client.h"
#include "client/decode.h"
#include "client/payload.h"

namespace sedgeway {

Error Client::FacetQuery(Context& ctx, const FacetQueryParams& p, FacetQueryResponse* out) {
  JsonObject payload;
  payload.Set("queryType", JsonValue::String("facet"));
  // Field and StartTime have no emptiness check, so an empty one is still set.
  payload.Set("field", JsonValue::String(p.Field));
  payload.Set("startTime", JsonValue::String(p.StartTime));
  SetIfNotEmpty(&payload, "filter", p.Filter);
  SetIfNotEmpty(&payload, "endTime", p.EndTime);
  SetIfPositive(&payload, "maxCount", p.MaxCount);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return Call(ctx, "facetQuery", std::move(payload), DecodeFacetQueryResponse, out);
}

}  // namespace sedgeway
