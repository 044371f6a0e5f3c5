#include "cli/render/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <tuple>

#include "base/format/number.h"
#include "cli/render/text_width.h"

namespace sedgeway {

namespace {

// Colour of the bars, when the display has colour.
constexpr std::string_view kBarColor = "\x1b[36m";
constexpr std::string_view kResetColor = "\x1b[0m";

// Row fillings by eighths, bottom up, and bar ends by eighths, left to right.
constexpr std::string_view kRising[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
constexpr std::string_view kGrowing[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉", "█"};

// The longest number a footer names: "-1.2345678901234567e-308".
constexpr int kLongestExact = 24;

// A value exactly: positional, or with an exponent when that would be
// longer than any value needs.
std::string Exact(double v) {
  std::string text;
  AppendFloatPositional(&text, v);
  if (text.size() > kLongestExact) {
    text.clear();
    AppendFloatPlain(&text, v);
  }
  return text;
}

// The widest a rounded label is: a scale needs no more digits.
constexpr int kRoundedLabel = 12;

// The label of an end of the scale: exactly when that takes at most `room`
// columns, else rounded to fit (the exponent always kept).
std::string Label(double v, int room) {
  std::string text = Exact(v);
  if (static_cast<int>(text.size()) > room) {
    text.clear();
    AppendFloatWithin(&text, v, static_cast<size_t>(std::min(room, kRoundedLabel)));
  }
  return text;
}

std::string Count(int64_t n, std::string_view noun) {
  std::string text;
  AppendInt(&text, n);
  text.append(" ").append(noun);
  if (n != 1) text.push_back('s');
  return text;
}

void AppendPadded(std::string* out, int64_t v, int digits) {
  std::string text;
  AppendInt(&text, v);
  out->append(static_cast<size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0');
  out->append(text);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// How finely the times of a chart are written: the finest that any of them
// needs, so that they all read alike.
enum class Precision { kMinute, kSecond, kMilli };

Precision PrecisionFor(std::initializer_list<int64_t> times) {
  Precision p = Precision::kMinute;
  for (int64_t t : times) {
    if (t % 1000 != 0) return Precision::kMilli;
    if (t % 60000 != 0) p = Precision::kSecond;
  }
  return p;
}

// A time in UTC: "2026-12-15 10:00 UTC", with seconds or milliseconds when
// the precision asks for them.
std::string FormatTime(int64_t ms, Precision precision) {
  const int64_t day = FloorDiv(ms, 86400000);
  const int64_t in_day = ms - day * 86400000;
  // Days to a civil date (proleptic Gregorian calendar).
  const int64_t z = day + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  std::string text;
  AppendPadded(&text, y, 4);
  text.push_back('-');
  AppendPadded(&text, m, 2);
  text.push_back('-');
  AppendPadded(&text, d, 2);
  text.push_back(' ');
  AppendPadded(&text, in_day / 3600000, 2);
  text.push_back(':');
  AppendPadded(&text, in_day / 60000 % 60, 2);
  if (precision != Precision::kMinute) {
    text.push_back(':');
    AppendPadded(&text, in_day / 1000 % 60, 2);
  }
  if (precision == Precision::kMilli) {
    text.push_back('.');
    AppendPadded(&text, in_day % 1000, 3);
  }
  text.append(" UTC");
  return text;
}

std::string Spaces(int n) { return std::string(static_cast<size_t>(std::max(0, n)), ' '); }

// Writes one line: `head` as it is, then `plot` (trailing blanks dropped) in
// the bar colour when the display has colour.
void WriteLine(Writer& out, const Display& display, const std::string& head, std::string plot,
               const std::string& tail = "") {
  if (tail.empty()) {
    while (!plot.empty() && plot.back() == ' ') plot.pop_back();
  }
  out.Write(head);
  if (!plot.empty()) {
    if (display.color) out.WriteControl(kBarColor);
    out.Write(plot);
    if (display.color) out.WriteControl(kResetColor);
  }
  out.Write(tail);
  out.Write("\n");
}

}  // namespace

size_t BucketsPerColumn(size_t buckets, size_t columns) {
  if (columns == 0) columns = 1;
  return std::max<size_t>(1, (buckets + columns - 1) / columns);
}

std::vector<ChartColumn> MergeBuckets(const std::vector<double>& values,
                                      const std::vector<size_t>& nulls, size_t per) {
  per = std::max<size_t>(per, 1);
  std::vector<bool> is_null(values.size(), false);
  for (size_t i : nulls) {
    if (i < values.size()) is_null[i] = true;
  }
  std::vector<ChartColumn> columns((values.size() + per - 1) / per);
  for (size_t i = 0; i < values.size(); ++i) {
    if (is_null[i]) continue;
    ChartColumn& c = columns[i / per];
    if (c.gap || values[i] > c.value) c.value = values[i];
    c.gap = false;
  }
  return columns;
}

int EighthsOf(double value, double base, double top, int rows) {
  if (!(value > base) || !(top > base)) return 0;
  const double full = rows * 8.0;
  double share = (value - base) / (top - base);
  // Halves keep a scale from near the lowest double to near the highest finite.
  if (std::isinf(top - base)) share = (value / 2 - base / 2) / (top / 2 - base / 2);
  const double eighths = std::round(share * full);
  return static_cast<int>(std::clamp(eighths, 1.0, full));
}

std::string FormatShare(int64_t count, double total) {
  const double share =
      total > 0 ? static_cast<double>(std::max<int64_t>(0, count)) * 100.0 / total : 0.0;
  char buffer[32];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, share, std::chars_format::fixed, 1);
  return std::string(buffer, end.ptr) + "%";
}

std::string FormatSpan(int64_t ms) {
  if (ms <= 0) return "0s";
  std::string text;
  const auto unit = [&](int64_t size, char name) {
    if (ms < size) return;
    AppendInt(&text, ms / size);
    text.push_back(name);
    ms %= size;
  };
  unit(86400000, 'd');
  unit(3600000, 'h');
  unit(60000, 'm');
  if (ms == 0) return text;
  if (ms % 1000 == 0) {
    unit(1000, 's');
    return text;
  }
  if (text.empty() && ms < 1000) {
    AppendInt(&text, ms);
    return text + "ms";
  }
  AppendInt(&text, ms / 1000);
  std::string fraction;
  AppendPadded(&fraction, ms % 1000, 3);
  while (fraction.back() == '0') fraction.pop_back();
  return text + "." + fraction + "s";
}

namespace {

// Where the values of a series stand: the buckets without a value, the
// extremes and the scale.
struct SeriesScale {
  std::vector<size_t> nulls;  // in order
  bool any = false;           // some bucket has a value
  size_t high = 0, low = 0;   // the extremes' first buckets
  double base = 0, top = 0;
};

SeriesScale ScaleOf(const Series& series) {
  const std::vector<double>& values = series.values;
  const size_t n = values.size();
  SeriesScale scale;
  // A bucket has no value when it is null in the answer or not a number.
  std::vector<bool> is_null(n, false);
  for (size_t i : series.nulls) {
    if (i < n) is_null[i] = true;
  }
  for (size_t i = 0; i < n; ++i) {
    is_null[i] = is_null[i] || std::isnan(values[i]);
    if (is_null[i]) scale.nulls.push_back(i);
  }
  // The extremes (their first buckets) among the buckets with a value; the
  // scale runs from zero, or from the minimum when it is below zero, to the
  // maximum, over the finite values (an infinity is drawn at an end).
  for (size_t i = 0; i < n; ++i) {
    if (is_null[i]) continue;
    if (!scale.any || values[i] > values[scale.high]) scale.high = i;
    if (!scale.any || values[i] < values[scale.low]) scale.low = i;
    scale.any = true;
    if (std::isfinite(values[i])) {
      scale.base = std::min(scale.base, values[i]);
      scale.top = std::max(scale.top, values[i]);
    }
  }
  return scale;
}

// How a series chart stands on the display.
struct SeriesLayout {
  std::string top_label, base_label;
  int label_width = 0;
  size_t per = 1;  // buckets per column
  int step = 1;    // columns from one bar to the next
  int bar = 1;     // columns of a bar
  int plot_width = 0;
  std::vector<int> eighths;  // each column's height; -1 for a gap
  bool shows_gap = false;
  std::string_view gap_mark;
};

SeriesLayout LayOut(const Series& series, const SeriesScale& scale, const Display& display) {
  const size_t n = series.values.size();
  SeriesLayout layout;
  // The labels take at most a quarter of the width (at least 10 columns):
  // the plot keeps room, and the footer room for its longest number.
  const int label_room = std::max(10, display.width / 4);
  layout.top_label = Label(scale.top, label_room);
  layout.base_label = Label(scale.base, label_room);
  layout.label_width = std::max(DisplayWidth(layout.top_label), DisplayWidth(layout.base_label));
  const int room = std::max(10, display.width - layout.label_width - 2);

  // Few buckets get wide bars with a blank between them; more buckets than
  // columns share a column.
  if (n > static_cast<size_t>(room)) {
    layout.per = BucketsPerColumn(n, static_cast<size_t>(room));
  } else {
    layout.step = std::min(room / static_cast<int>(n), 8);
  }
  layout.bar = layout.step > 1 ? layout.step - 1 : 1;
  const std::vector<ChartColumn> columns = MergeBuckets(series.values, scale.nulls, layout.per);
  layout.plot_width = static_cast<int>(columns.size()) * layout.step - (layout.step - layout.bar);
  for (const ChartColumn& c : columns) {
    layout.eighths.push_back(c.gap ? -1 : EighthsOf(c.value, scale.base, scale.top, kChartRows));
    layout.shows_gap = layout.shows_gap || c.gap;
  }
  layout.gap_mark = display.Pick("·", ".");
  return layout;
}

// The rows of bars, top down, with the scale's labels, then the axis.
void DrawPlot(Writer& out, const SeriesLayout& layout, const Display& display) {
  for (int row = kChartRows - 1; row >= 0; --row) {
    std::string head;
    if (row == kChartRows - 1 || row == 0) {
      const std::string& label = row == 0 ? layout.base_label : layout.top_label;
      head = Spaces(layout.label_width - DisplayWidth(label)) + label + " " +
             std::string(display.Pick("┤", "+"));
    } else {
      head = Spaces(layout.label_width) + " " + std::string(display.Pick("│", "|"));
    }
    std::string plot;
    for (int e : layout.eighths) {
      std::string_view cell;
      if (e < 0) {
        cell = row == 0 ? layout.gap_mark : " ";
      } else if (display.unicode) {
        cell = kRising[std::clamp(e - row * 8, 0, 8)];
      } else {
        const int rows = e == 0 ? 0 : std::max(1, (e + 4) / 8);
        cell = row < rows ? "#" : " ";
      }
      AppendRepeated(&plot, cell, layout.bar);
      plot.append(static_cast<size_t>(layout.step - layout.bar), ' ');
    }
    WriteLine(out, display, head, plot);
  }
  std::string axis = Spaces(layout.label_width) + " " + std::string(display.Pick("└", "+"));
  AppendRepeated(&axis, display.Pick("─", "-"), layout.plot_width);
  out.Write(axis + "\n");
}

// The lines under a series chart: its time range, its buckets, its
// extremes and the buckets without a value. They start where the plot
// does; a line too long for the width goes on in the next, never within a
// number or a time.
class SeriesFooter {
 public:
  SeriesFooter(Writer& out, const Series& series, const SeriesScale& scale,
               const SeriesLayout& layout, const Display& display)
      : out_(out),
        series_(series),
        scale_(scale),
        layout_(layout),
        display_(display),
        n_(static_cast<int64_t>(series.values.size())),
        indent_(layout.label_width + 2) {
    if (series.range) {
      span_ = series.range->end_ms - series.range->start_ms;
      precision_ = PrecisionFor({series.range->start_ms, series.range->end_ms, span_ / n_});
    }
  }

  void Write() {
    if (series_.range) Range();
    Buckets();
    if (scale_.any) Extremes();
    if (!scale_.nulls.empty()) Without();
  }

 private:
  void Wrapped(const std::vector<Phrase>& phrases) {
    out_.Write(Wrap(phrases, indent_, display_.width));
  }

  // A time as the phrase `lead` + date, clock.
  Phrase TimePhrase(const std::string& lead, int64_t ms) const {
    const std::string time = FormatTime(ms, precision_);
    const size_t blank = time.find(' ');
    return Phrase{lead + time.substr(0, blank), time.substr(blank + 1)};
  }

  // Its ends under the ends of the plot, or one after the other.
  void Range() {
    const std::string from = FormatTime(series_.range->start_ms, precision_);
    const std::string to = FormatTime(series_.range->end_ms, precision_);
    const int gap = layout_.plot_width - static_cast<int>(from.size() + to.size());
    if (gap >= 2) {
      out_.Write(Spaces(indent_) + from + Spaces(gap) + to + "\n");
    } else {
      Wrapped({TimePhrase("from ", series_.range->start_ms)});
      Wrapped({TimePhrase("to   ", series_.range->end_ms)});
    }
  }

  void Buckets() {
    std::string buckets = Count(n_, "bucket");
    if (series_.range) buckets += " of " + FormatSpan(span_ / n_);
    if (layout_.per > 1) {
      std::string merged;
      AppendInt(&merged, static_cast<int64_t>(layout_.per));
      Wrapped({Words(buckets + ","), Words(merged + " per column"), Words("(the highest shown)")});
    } else {
      Wrapped({Words(buckets)});
    }
  }

  // Side by side with their times lined up when both lines fit; else each
  // time goes on as it must.
  void Extremes() {
    const std::string high_text = Exact(series_.values[scale_.high]);
    const std::string low_text = Exact(series_.values[scale_.low]);
    const int width = std::max(DisplayWidth(high_text), DisplayWidth(low_text));
    const auto bucket_start = [&](size_t at) {
      return series_.range->start_ms + span_ * static_cast<int64_t>(at) / n_;
    };
    const std::tuple<std::string, std::string, size_t> extremes[] = {
        {"max ", high_text, scale_.high}, {"min ", low_text, scale_.low}};
    std::string lined_up;
    bool fits = true;
    for (const auto& [name, text, at] : extremes) {
      std::string line = Spaces(indent_) + name + text;
      if (series_.range) {
        line +=
            Spaces(width - DisplayWidth(text)) + " at " + FormatTime(bucket_start(at), precision_);
      }
      fits = fits && DisplayWidth(line) <= display_.width;
      lined_up += line + "\n";
    }
    if (fits) {
      out_.Write(lined_up);
    } else {
      for (const auto& [name, text, at] : extremes) {
        Wrapped({{name + text}, TimePhrase("at ", bucket_start(at))});
      }
    }
  }

  void Without() {
    std::string count;
    AppendInt(&count, static_cast<int64_t>(scale_.nulls.size()));
    count += " of " + Count(n_, "bucket");
    if (layout_.shows_gap) {
      Wrapped({Words(count), Words("without a value,"),
               Words("shown as " + std::string(layout_.gap_mark))});
    } else {
      Wrapped({Words(count), Words("without a value")});
    }
  }

  Writer& out_;
  const Series& series_;
  const SeriesScale& scale_;
  const SeriesLayout& layout_;
  const Display& display_;
  const int64_t n_;
  const int indent_;
  int64_t span_ = 0;
  Precision precision_ = Precision::kMinute;
};

}  // namespace

void OutputSeriesChart(Writer& out, const Series& series, const Display& display) {
  if (series.values.empty()) {
    out.Write("(no values)\n");
    return;
  }
  const SeriesScale scale = ScaleOf(series);
  const SeriesLayout layout = LayOut(series, scale, display);
  DrawPlot(out, layout, display);
  SeriesFooter(out, series, scale, layout, display).Write();
}

void OutputFacetChart(Writer& out, const std::vector<FacetValue>& values, const Display& display) {
  if (values.empty()) {
    out.Write("(no values)\n");
    return;
  }
  std::vector<const FacetValue*> order;
  for (const FacetValue& v : values) order.push_back(&v);
  std::stable_sort(order.begin(), order.end(),
                   [](const FacetValue* a, const FacetValue* b) { return a->Count > b->Count; });
  double total = 0;
  int64_t most = 0;
  for (const FacetValue* v : order) {
    total += static_cast<double>(std::max<int64_t>(0, v->Count));
    most = std::max(most, v->Count);
  }

  struct Row {
    std::vector<Glyph> label;
    int64_t value = 0;
    std::string count, share;
  };
  std::vector<Row> rows;
  int label_width = 0, count_width = 0, share_width = 0;
  for (const FacetValue* v : order) {
    Row row{CellGlyphs(v->Value), v->Count, "", ""};
    AppendInt(&row.count, v->Count);
    row.share = FormatShare(v->Count, total);
    label_width = std::max(label_width, WidthOf(row.label));
    count_width = std::max(count_width, static_cast<int>(row.count.size()));
    share_width = std::max(share_width, static_cast<int>(row.share.size()));
    rows.push_back(std::move(row));
  }
  // The labels take at most half of what the numbers leave, the bars the rest.
  const int numbers = count_width + share_width + 3;
  label_width = std::min(label_width, std::max(8, (display.width - numbers) / 2));
  const int bar_width = std::max(1, display.width - numbers - label_width);
  const std::string_view ellipsis = display.Pick("…", "...");

  for (const Row& row : rows) {
    std::string head;
    const int used = AppendCut(&head, row.label, label_width, ellipsis);
    head += Spaces(label_width - used) + " ";
    int eighths = 0;
    if (row.value > 0) {
      eighths =
          std::max(1, static_cast<int>(std::lround(static_cast<double>(row.value) /
                                                   static_cast<double>(most) * bar_width * 8)));
    }
    std::string plot;
    int drawn = 0;
    if (display.unicode) {
      AppendRepeated(&plot, "█", eighths / 8);
      plot.append(kGrowing[eighths % 8]);
      drawn = eighths / 8 + (eighths % 8 != 0);
    } else {
      drawn = eighths == 0 ? 0 : std::max(1, (eighths + 4) / 8);
      plot.append(static_cast<size_t>(drawn), '#');
    }
    const std::string tail =
        Spaces(bar_width - drawn) + " " + Spaces(count_width - static_cast<int>(row.count.size())) +
        row.count + " " + Spaces(share_width - static_cast<int>(row.share.size())) + row.share;
    WriteLine(out, display, head, plot, tail);
  }
  out.Write(Wrap({Words("share of the " + Exact(total)),
                  Words(rows.size() == 1 ? std::string("counted in this value")
                                         : "counted in these " +
                                               Count(static_cast<int64_t>(rows.size()), "value"))},
                 0, display.width));
}

}  // namespace sedgeway
