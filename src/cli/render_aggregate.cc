/*
 * Writes aggregate answers to standard output as CSV: PowerQuery tables, plain series of numbers
 * and facet counts. Each function has its own CsvWriter, formats cells as text, and flushes once
 * all its records are written.
 */
#include "cli/render_aggregate.h"

#include <string>

#include "cli/render_events.h"
#include "platform/csv/csv_writer.h"
#include "platform/format/number.h"
#include "platform/io/output.h"

namespace sedgeway {

void OutputPowerQueryCSV(const PowerQueryResponse& response) {
  CsvWriter csv(Stdout());
  // Without columns there is no header record, not even an empty line, but rows are still written.
  if (response.Columns && !response.Columns->empty()) {
    std::vector<std::string> header;
    header.reserve(response.Columns->size());
    for (const PowerQueryColumn& column : *response.Columns) header.push_back(column.Name);
    csv.Write(header);
  }
  if (response.Values) {
    std::string text;
    for (const std::optional<JsonArray>& row : *response.Values) {
      // A row that was null in the answer has no cells: an empty line.
      if (row) {
        for (const JsonValue& cell : *row) {
          // One buffer serves all cells; it is cleared first because AppendPlainValue adds to what
          // is there.
          text.clear();
          AppendPlainValue(&text, cell);
          csv.Field(text);
        }
      }
      csv.EndRecord();
    }
  }
  csv.Flush();
}

// All the values form a single record, without a header.
void OutputNumericCSV(const std::vector<double>& values) {
  std::vector<std::string> record;
  record.reserve(values.size());
  for (double value : values) {
    std::string text;
    AppendFloatPositional(&text, value);
    record.push_back(std::move(text));
  }
  CsvWriter csv(Stdout());
  csv.Write(record);
  csv.Flush();
}

// The header is written even when there are no values.
void OutputFacetCSV(const std::vector<FacetValue>& values) {
  CsvWriter csv(Stdout());
  csv.Field("count");
  csv.Field("value");
  csv.EndRecord();
  std::string count;
  for (const FacetValue& facet : values) {
    count.clear();
    AppendInt(&count, facet.Count);
    csv.Field(count);
    csv.Field(facet.Value);
    csv.EndRecord();
  }
  csv.Flush();
}

}  // namespace sedgeway
