// Fuzzes the input validators and the time grammar. Every refusal must be a
// VALIDATION_ERROR with exit code 6; a relative time that parses passes the
// time check, and a short one gives a duration that is not negative.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "services/validation/output_formats.h"
#include "services/validation/validation.h"

namespace sedgeway {
namespace {

void ExpectValidation(const Error& err) {
  if (!err) return;
  const SedgewayError* se = err.AsSedgeway();
  if (se == nullptr || se->type() != "VALIDATION_ERROR" || se->GetExitCode() != 6) abort();
}

}  // namespace
}  // namespace sedgeway

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  static const ValidationLimits config = DefaultLimits();
  static const std::vector<std::string> outputs = AcceptedOutputNames("facet-query");
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeRandomLengthString(1 << 14);

  const Error time_err = ValidateTimeFormat(text);
  ExpectValidation(time_err);
  ExpectValidation(ValidateOutput(text, outputs));
  ExpectValidation(ValidatePriority(text, config.ValidPriorities));
  ExpectValidation(ValidateMode(text, config.ValidModes));
  ExpectValidation(ValidateNoControlChars(text, "filter"));
  ExpectValidation(ValidateColumns(text));
  ExpectValidation(ValidateFields(text));
  ExpectValidation(ValidateQuerySyntax(text));
  ExpectValidation(ValidateRequiredField("field", text));
  ExpectValidation(ValidateCount(in.ConsumeIntegral<int64_t>(), config.MaxCount));
  ExpectValidation(ValidateBuckets(in.ConsumeIntegral<int64_t>(), config.MaxBuckets));

  std::chrono::nanoseconds d;
  if (ParseRelativeTime(text, &d).ok()) {
    if (time_err) abort();                           // every relative time is a valid time
    if (text.size() <= 6 && d.count() < 0) abort();  // five digits cannot wrap around
  }

  ValidationParams p;
  p.Command = in.PickValueInArray({"query", "tail", "power-query", "facet-query", "context"});
  p.StartTime = in.ConsumeRandomLengthString(64);
  p.EndTime = in.ConsumeRandomLengthString(64);
  p.Count = in.ConsumeIntegral<int64_t>();
  p.Buckets = in.ConsumeIntegral<int64_t>();
  p.Lines = in.ConsumeIntegral<int64_t>();
  p.Mode = in.ConsumeRandomLengthString(16);
  p.Columns = in.ConsumeRandomLengthString(64);
  p.Output = in.ConsumeRandomLengthString(16);
  p.Priority = in.ConsumeRandomLengthString(16);
  p.CheckCount = in.ConsumeBool();
  p.CheckBuckets = in.ConsumeBool();
  p.CheckLines = in.ConsumeBool();
  p.Filter = in.ConsumeRemainingBytesAsString();
  ExpectValidation(ValidateQueryParams(config, p));
  return 0;
}
