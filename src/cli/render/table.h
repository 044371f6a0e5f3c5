#ifndef SEDGEWAY_CLI_RENDER_TABLE_H_
#define SEDGEWAY_CLI_RENDER_TABLE_H_

#include <optional>
#include <vector>

#include "cli/render/display.h"
#include "cli/render/text_width.h"
#include "platform/io/output.h"
#include "services/client/decode_stream.h"
#include "services/client/records.h"

namespace sedgeway {

// Tables for a person at a terminal: one header line, a rule, then the rows,
// every column as wide as its widest cell up to a cap (longer text is cut
// with an ellipsis, longer numbers shown with fewer digits), numbers aligned
// right. Columns that do not fit are left out, and a last line says how many.
// Text from the service is escaped (see CellGlyphs).

struct TableCell {
  std::vector<Glyph> glyphs;
  // Aligned right.
  bool number = false;
  // A number's value: a cell too narrow for its text shows it rounded to
  // fewer significant digits (at least 3), the exponent kept.
  std::optional<double> value;
};

// The widths to draw columns in, two blanks apart, on a display `width`
// wide, for the columns that fit there at their `least` widths (each at
// most its natural width), from the left and at least one: each at most
// half the display (at least 12), then the widest cut further, one column at
// a time, until the line fits or every column is down to its least. One
// width for each column shown.
std::vector<int> FitColumns(const std::vector<int>& natural, const std::vector<int>& least,
                            int width);

// The header (which may be empty: no header line and no rule) and the rows.
void OutputTable(Writer& out, const std::vector<TableCell>& header,
                 const std::vector<std::vector<TableCell>>& rows, const Display& display);

// A PowerQuery's columns and rows; a null cell is empty. Nothing at all for
// an answer without columns and rows.
void OutputPowerQueryTable(Writer& out, const PowerQueryAnswer& answer, const Display& display);

// Facet values with their counts and shares, in the order received.
void OutputFacetTable(Writer& out, const std::vector<FacetValue>& values, const Display& display);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_TABLE_H_
