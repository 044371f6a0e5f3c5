#ifndef SEDGEWAY_CLI_RENDER_TABLE_H_
#define SEDGEWAY_CLI_RENDER_TABLE_H_

#include <vector>

#include "cli/render/display.h"
#include "cli/render/text_width.h"
#include "platform/io/output.h"
#include "services/client/decode_stream.h"
#include "services/client/records.h"

namespace sedgeway {

// Tables for a person at a terminal: one header line, a rule, then the rows,
// every column as wide as its widest cell up to a cap (longer cells are cut
// with an ellipsis), numbers aligned right. Text from the service is escaped
// (see CellGlyphs).

struct TableCell {
  std::vector<Glyph> glyphs;
  bool number = false;
};

// The widths to draw columns of `natural` widths in, two blanks apart, on a
// display `width` wide: each at most half the display (at least 12), then the
// widest cut further, one column at a time, until the line fits or every
// column is down to 6 (or its natural width, when that is less).
std::vector<int> FitColumns(const std::vector<int>& natural, int width);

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
