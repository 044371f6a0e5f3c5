#ifndef SEDGEWAY_CLI_RENDER_RENDER_AGGREGATE_H_
#define SEDGEWAY_CLI_RENDER_RENDER_AGGREGATE_H_

#include <vector>

#include "platform/io/output.h"
#include "services/client/decode_stream.h"
#include "services/client/records.h"

namespace sedgeway {

// CSV renderers of the aggregate answers, written to `out` through the CSV
// writer (4096-byte buffer, flushed at the end); write errors are ignored.

// The column names as a header (left out when there are none), then one row
// per result row with every cell in plain value text.
void OutputPowerQueryCSV(Writer& out, const PowerQueryAnswer& answer);

// A cell in plain value text (see AppendPlainValue).
void AppendPlainCell(std::string* out, const Cell& cell);

// One record, no header: each value in positional notation without exponent.
// No values print one empty line.
void OutputNumericCSV(Writer& out, const std::vector<double>& values);

// The header "count,value", then one "<count>,<value>" row per facet value in
// the order received.
void OutputFacetCSV(Writer& out, const std::vector<FacetValue>& values);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_RENDER_AGGREGATE_H_
