#ifndef SEDGEWAY_CLI_RENDER_CHART_H_
#define SEDGEWAY_CLI_RENDER_CHART_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/render/display.h"
#include "platform/io/output.h"
#include "services/client/records.h"

namespace sedgeway {

// Charts for a person at a terminal: a series of buckets as vertical bars,
// facet values as horizontal ones. Text from the service is escaped (see
// CellGlyphs) and colour, when the display has it, only adds to what the
// characters already say.

// The time range of a series, in Unix milliseconds (start before end).
struct TimeRange {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

// A series as the service answered it: one value per bucket, the positions
// of the buckets without a value, and the range when it is known.
struct Series {
  std::vector<double> values;
  std::vector<size_t> nulls;
  std::optional<TimeRange> range;
};

// The rows of a series chart.
inline constexpr int kChartRows = 8;

// One column of a series chart: the highest value of its buckets, or a gap
// when none of them has a value.
struct ChartColumn {
  bool gap = true;
  double value = 0;
};

// How many neighbouring buckets go into each column so that `buckets` fit
// in `columns` (at least 1).
size_t BucketsPerColumn(size_t buckets, size_t columns);

// The columns of `per` buckets each (the last may hold fewer).
std::vector<ChartColumn> MergeBuckets(const std::vector<double>& values,
                                      const std::vector<size_t>& nulls, size_t per);

// The height of a bar in eighths of a row, on a scale whose `base` is 0 and
// whose `top` is rows * 8: rounded to the nearest eighth, and at least one
// for a value above the base so that it never looks like the base.
int EighthsOf(double value, double base, double top, int rows);

// The share of `count` (0 when negative) in `total` as "12.5%".
std::string FormatShare(int64_t count, double total);

// A duration in the units that --start takes: "30m", "1h30m", "2d", "1.5s".
std::string FormatSpan(int64_t ms);

// The bars of a series with their scale, range and extremes. No values
// print "(no values)".
void OutputSeriesChart(Writer& out, const Series& series, const Display& display);

// One bar per facet value, most frequent first, with its count and its share
// of the values shown.
void OutputFacetChart(Writer& out, const std::vector<FacetValue>& values, const Display& display);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_CHART_H_
