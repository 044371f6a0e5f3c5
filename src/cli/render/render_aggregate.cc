/*
 * Turns aggregate answers into CSV: tables of mixed cells, a single record of numbers, and facet
 * counts. Each renderer puts its own CSVWriter over the caller's Writer, feeds it fields or whole
 * records, and flushes it before returning. Table cells that carry no ready text go through
 * AppendPlainCell, which hands composites on to AppendPlainValue.
 */
#include "cli/render/render_aggregate.h"

#include <string>

#include "base/format/number.h"
#include "cli/render/render_events.h"
#include "platform/csv/csv_writer.h"
#include "platform/io/output.h"

namespace sedgeway {

void AppendPlainCell(std::string* out, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull:
      out->append("<nil>");
      return;
    case Cell::Kind::kBool:
      out->append(cell.boolean ? "true" : "false");
      return;
    case Cell::Kind::kNumber:
      if (!cell.plain_text.empty()) {
        out->append(cell.plain_text);
      } else if (cell.number_text.empty()) {
        AppendFloatPlain(out, cell.number);
      } else {
        out->append(cell.number_text);
      }
      return;
    case Cell::Kind::kString:
      out->append(cell.text);
      return;
    case Cell::Kind::kComposite:
      // A composite cell must have its value set, since the pointer is followed unchecked.
      AppendPlainValue(out, *cell.composite);
      return;
  }
}

void OutputPowerQueryCSV(Writer& out, const PowerQueryAnswer& answer) {
  CSVWriter csv(out);
  const auto& columns = answer.Header.Columns;
  if (columns && !columns->empty()) {
    std::vector<std::string> header;
    header.reserve(columns->size());
    for (const PowerQueryColumn& column : *columns) header.push_back(column.Name);
    csv.Write(header);
  }
  std::string text;
  answer.ForEachRow([&](const std::vector<Cell>* cells) {
    // A row that was null in the answer has no cells: an empty line.
    if (cells) {
      for (const Cell& cell : *cells) {
        if (cell.kind == Cell::Kind::kString) {
          csv.Field(cell.text);
          continue;
        }
        // Number text that came with the cell is written as it stands; other cells are formatted
        // into `text`, one buffer reused and cleared for each.
        if (!cell.number_text.empty() || !cell.plain_text.empty()) {
          csv.Field(cell.number_text.empty() ? cell.plain_text : cell.number_text);
          continue;
        }
        text.clear();
        AppendPlainCell(&text, cell);
        csv.Field(text);
      }
    }
    // Ends the line for null rows too, so the output keeps one line per row of the answer.
    csv.EndRecord();
  });
  csv.Flush();
}

void OutputNumericCSV(Writer& out, const std::vector<double>& values) {
  std::vector<std::string> record;
  record.reserve(values.size());
  for (double value : values) {
    std::string text;
    // Positional form keeps 1000000 as 1000000, where a table cell would show 1e+06.
    AppendFloatPositional(&text, value);
    record.push_back(std::move(text));
  }
  CSVWriter csv(out);
  csv.Write(record);
  csv.Flush();
}

void OutputFacetCSV(Writer& out, const std::vector<FacetValue>& values) {
  CSVWriter csv(out);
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
