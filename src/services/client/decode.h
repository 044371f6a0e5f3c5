#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_H_

#include <string>
#include <string_view>

#include "base/errors/error.h"
#include "services/client/records.h"

namespace sedgeway {

// Decoders of the service's answers. The body must be exactly one JSON value
// (white space around it allowed). Members are matched to fields by exact name
// first, then ignoring letter case; unknown members are ignored; null leaves a
// field as it is; a member of the wrong JSON kind fails the whole decode;
// integer fields take only whole numbers in the signed 64-bit range; any other
// number reads as its nearest double, whatever its length ("-0" keeps its
// sign), and one beyond the range of a double fails the decode, naming the
// number and where it stands; invalid UTF-8 in texts becomes U+FFFD. A
// top-level null leaves the record as it is.
//
// Decoding overlays *out: fields whose member is absent or null keep their
// value (callers pass a fresh record, except the live tail, which keeps
// status, message and continuation token across polls). Every element of a
// decoded list is a fresh value.
//
// On failure returns a plain error describing the problem (the cause of the
// caller's PARSE_ERROR); *out is then unspecified.
Error DecodeQueryResponse(std::string_view body, QueryResponse* out);
Error DecodePowerQueryResponse(std::string_view body, PowerQueryResponse* out);
Error DecodeNumericQueryResponse(std::string_view body, NumericQueryResponse* out);
Error DecodeFacetQueryResponse(std::string_view body, FacetQueryResponse* out);
Error DecodeTimeseriesQueryResponse(std::string_view body, TimeseriesQueryResponse* out);

// The same for a body held in a string: when it has at least 64 bytes of
// spare capacity it is parsed where it lies instead of being copied first.
Error DecodeQueryResponse(const std::string* body, QueryResponse* out);
Error DecodePowerQueryResponse(const std::string* body, PowerQueryResponse* out);
Error DecodeNumericQueryResponse(const std::string* body, NumericQueryResponse* out);
Error DecodeFacetQueryResponse(const std::string* body, FacetQueryResponse* out);
Error DecodeTimeseriesQueryResponse(const std::string* body, TimeseriesQueryResponse* out);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_H_
