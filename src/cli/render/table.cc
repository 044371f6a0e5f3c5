/*
 * Draws tables for a terminal of limited width. The two public printers at the end turn query rows
 * and facet counts into TableCells and pass them to OutputTable, which measures each column, has
 * FitColumns share out the width, and then writes header, rule and rows. Cells that carry a value
 * are shortened by dropping digits, other cells by cutting the text with an ellipsis. Columns that
 * do not fit are left off from the right and counted in a closing note.
 */
#include "cli/render/table.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "base/format/number.h"
#include "cli/render/chart.h"
#include "cli/render/render_aggregate.h"

namespace sedgeway {

namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kResetColor = "\x1b[0m";
constexpr int kNarrowest = 6;
// The fewest significant digits a number is cut to.
constexpr int kFewestDigits = 3;

// `number` only aligns the cell to the right; without a value, the cell is cut like text when it
// is too wide.
TableCell Plain(std::string_view text, bool number = false) { return {CellGlyphs(text), number}; }

TableCell Number(std::string_view text, double value) { return {CellGlyphs(text), true, value}; }

// A number cell's value: from its text when the cell carries that instead.
double NumberOf(const Cell& cell) {
  if (cell.number_text.empty()) return cell.number;
  // Stays 0 if the text cannot be read as a number.
  double v = 0;
  std::from_chars(cell.number_text.data(), cell.number_text.data() + cell.number_text.size(), v);
  return v;
}

// The columns that a number's cell needs at the least (none for text).
int LeastFor(const TableCell& cell) {
  if (!cell.value) return 0;
  std::string text;
  AppendFloatRounded(&text, *cell.value, kFewestDigits);
  // The smaller of the two, because a short number such as 5 needs no more room than its own text.
  return std::min(WidthOf(cell.glyphs), DisplayWidth(text));
}

}  // namespace

// With natural widths 30, 10, 8, a least of 6 each and a width of 40, the three columns fit at
// their least (6+6+6 and two gaps of 2 make 22). The cap of 20 gives 20, 10, 8, in all 42 with the
// gaps, so the first column loses two and ends at 18. `least` must have an entry for each one in
// `natural`.
std::vector<int> FitColumns(const std::vector<int>& natural, const std::vector<int>& least,
                            int width) {
  // The columns that fit at their least, from the left; at least one.
  size_t shown = 0;
  int total = 0;
  while (shown < natural.size()) {
    const int need = total + (shown > 0 ? 2 : 0) + least[shown];
    // The first column is exempt, so a table with columns shows at least one, however narrow the
    // display.
    if (shown > 0 && need > width) break;
    total = need;
    ++shown;
  }
  const int cap = std::max(12, width / 2);
  std::vector<int> widths;
  total = 0;
  for (size_t i = 0; i < shown; ++i) {
    widths.push_back(std::min(natural[i], cap));
    total += widths.back();
  }
  if (!widths.empty()) total += 2 * (static_cast<int>(widths.size()) - 1);
  while (total > width) {
    size_t widest = widths.size();
    for (size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] <= least[i]) continue;
      // The strict comparison takes the leftmost of equally wide columns. Taking one column at a
      // time from the widest evens out the wide ones before narrow ones lose anything.
      if (widest == widths.size() || widths[i] > widths[widest]) widest = i;
    }
    // Nothing can shrink further, so the table stays wider than the display; without this the loop
    // would not end.
    if (widest == widths.size()) break;
    --widths[widest];
    --total;
  }
  return widths;
}

void OutputTable(Writer& out, const std::vector<TableCell>& header,
                 const std::vector<std::vector<TableCell>>& rows, const Display& display) {
  // Rows may be longer than the header or differ in length, so the longest of them sets the number
  // of columns.
  size_t count = header.size();
  for (const auto& row : rows) count = std::max(count, row.size());
  if (count == 0) return;
  // A column is numeric when all its filled cells are numbers. Text cuts
  // down to kNarrowest columns, a number to its fewest digits.
  std::vector<int> natural(count, 0), least(count, 0);
  std::vector<bool> numeric(count, true), filled(count, false);
  for (size_t i = 0; i < header.size(); ++i) natural[i] = WidthOf(header[i].glyphs);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      natural[i] = std::max(natural[i], WidthOf(row[i].glyphs));
      least[i] = std::max(least[i], LeastFor(row[i]));
      // Empty cells say nothing about the column's type, so a gap among numbers does not turn the
      // header to the left.
      if (row[i].glyphs.empty()) continue;
      filled[i] = true;
      numeric[i] = numeric[i] && row[i].number;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    // A least width never exceeds the natural one: a column whose widest cell takes 4 keeps 4, not
    // kNarrowest.
    least[i] = std::min(natural[i], std::max(least[i], kNarrowest));
  }
  const std::vector<int> widths = FitColumns(natural, least, display.width);
  const size_t shown = widths.size();
  const std::string_view ellipsis = display.Pick("…", "...");
  const auto line = [&](const std::vector<TableCell>& cells, bool is_header) {
    std::string text;
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) text.append("  ");
      static const TableCell kEmpty;
      const TableCell& cell = i < cells.size() ? cells[i] : kEmpty;
      std::string piece;
      int used = 0;
      if (cell.value && WidthOf(cell.glyphs) > widths[i]) {
        // Fewer digits, never a cut through them.
        AppendFloatWithin(&piece, *cell.value, static_cast<size_t>(widths[i]));
        used = DisplayWidth(piece);
      } else {
        used = AppendCut(&piece, cell.glyphs, widths[i], ellipsis);
      }
      // Relies on both branches giving at most widths[i] columns: a negative difference would turn
      // into a huge size_t.
      const std::string pad(static_cast<size_t>(widths[i] - used), ' ');
      // The header follows its column, while each body cell follows its own flag, so text in a
      // mixed column stays on the left.
      const bool right = is_header ? filled[i] && numeric[i] : cell.number;
      text += right ? pad + piece : piece + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  if (!header.empty()) {
    if (display.color) out.WriteControl(kBold);
    out.Write(line(header, true));
    if (display.color) out.WriteControl(kResetColor);
    out.Write("\n");
    std::string rule;
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) rule.append("  ");
      AppendRepeated(&rule, display.Pick("─", "-"), widths[i]);
    }
    out.Write(rule + "\n");
  }
  for (const auto& row : rows) out.Write(line(row, false) + "\n");
  // With 7 columns of which 5 fit, the note begins "2 more columns not shown;".
  if (shown < count) {
    std::string more;
    AppendInt(&more, static_cast<int64_t>(count - shown));
    more += count - shown == 1 ? " more column not shown;" : " more columns not shown;";
    out.Write(Wrap({Words(more), Words("--output csv or json shows them all")}, 0, display.width));
  }
}

void OutputPowerQueryTable(Writer& out, const PowerQueryAnswer& answer, const Display& display) {
  std::vector<TableCell> header;
  if (answer.Header.Columns) {
    for (const PowerQueryColumn& column : *answer.Header.Columns)
      header.push_back(Plain(column.Name));
  }
  std::vector<std::vector<TableCell>> rows;
  std::string text;
  answer.ForEachRow([&](const std::vector<Cell>* cells) {
    // The row is added before the check for null, so a row without cells still takes up a line.
    std::vector<TableCell>& row = rows.emplace_back();
    if (!cells) return;
    for (const Cell& cell : *cells) {
      text.clear();
      if (cell.kind == Cell::Kind::kNumber) {
        AppendPlainCell(&text, cell);
        row.push_back(Number(text, NumberOf(cell)));
        continue;
      }
      // A null cell stays blank, which also keeps it from making a numeric column count as text.
      if (cell.kind != Cell::Kind::kNull) AppendPlainCell(&text, cell);
      row.push_back(Plain(text));
    }
  });
  OutputTable(out, header, rows, display);
}

void OutputFacetTable(Writer& out, const std::vector<FacetValue>& values, const Display& display) {
  double total = 0;
  // Negative counts add nothing to the total, and summing in double avoids integer overflow.
  for (const FacetValue& v : values) total += static_cast<double>(std::max<int64_t>(0, v.Count));
  std::vector<std::vector<TableCell>> rows;
  std::string count;
  for (const FacetValue& v : values) {
    count.clear();
    AppendInt(&count, v.Count);
    rows.push_back({Plain(v.Value), Number(count, static_cast<double>(v.Count)),
                    Plain(FormatShare(v.Count, total), true)});
  }
  OutputTable(out, {Plain("value"), Plain("count"), Plain("share")}, rows, display);
}

}  // namespace sedgeway
