// Fuzzes the decoders of the five answers. The first byte picks the decoder,
// the rest is the body. A decoded record must encode, what it encodes to must
// decode again, and read back it must encode to the same text. The two
// answers that are read one element at a time must fail and print exactly as
// when decoded whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/writer.h"
#include "services/client/decode.h"
#include "services/client/decode_stream.h"
#include "services/client/records.h"

namespace sedgeway {
namespace {

template <typename Record>
std::string Encode(const Record& record) {
  std::string text;
  JSONWriter writer(&text, /*indent=*/false);
  record.WriteJSON(writer);
  if (!writer.ok()) abort();  // decoded values are always encodable
  return text;
}

template <typename Record>
void RoundTrip(std::string_view body, Error (*decode)(std::string_view, Record*)) {
  Record first;
  if (decode(body, &first)) return;
  const std::string encoded = Encode(first);
  Record second;
  if (decode(encoded, &second)) abort();  // our own output must read back
  // Every number prints as its nearest double, which reads back to itself.
  if (Encode(second) != encoded) abort();
}

template <typename Answer, typename Record>
void SameAsWhole(std::string_view body, Error (*decode)(std::string_view, Record*)) {
  Record record;
  const Error want = decode(body, &record);
  std::string kept(body);
  Answer answer;
  const Error got = answer.Decode(&kept);
  if (bool(got) != bool(want)) abort();
  if (want) {
    if (got.Text() != want.Text()) abort();
    return;
  }
  std::string text;
  JSONWriter writer(&text, /*indent=*/false);
  answer.WriteJSON(writer, [] {});
  if (text != Encode(record)) abort();
}

}  // namespace
}  // namespace sedgeway

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      RoundTrip(body, DecodeQueryResponse);
      SameAsWhole<QueryAnswer>(body, DecodeQueryResponse);
      break;
    case 1:
      RoundTrip(body, DecodePowerQueryResponse);
      SameAsWhole<PowerQueryAnswer>(body, DecodePowerQueryResponse);
      break;
    case 2:
      RoundTrip(body, DecodeNumericQueryResponse);
      break;
    case 3:
      RoundTrip(body, DecodeFacetQueryResponse);
      break;
    default:
      RoundTrip(body, DecodeTimeseriesQueryResponse);
      break;
  }
  return 0;
}
