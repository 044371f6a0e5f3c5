/*
 * Keeps one table that says, for each command, which --output names it accepts, what each name
 * prints and where the name is shown. The other functions look up a command's row and derive their
 * answer from it: a list sorted by enum value, one filtered for help, one rearranged for the
 * schema, or a single format. A change to a row therefore reaches all of them. A command without a
 * row gets empty lists, an empty default name and JSON as its format.
 */
#include "services/validation/output_formats.h"

#include <algorithm>

#include "base/format/text.h"

namespace sedgeway {

namespace {

using F = OutputFormat;

// The names every aggregate command accepts beyond its own, printed as CSV.
std::vector<AcceptedOutput> AggregateOutputs(std::vector<OutputFormat> drawn) {
  // The order here is the order help shows. For {kChart, kTable} the result has nine entries, and
  // the first five are listed: csv, json, json-pretty, chart, table.
  std::vector<AcceptedOutput> accepted = {
      {F::kCSV, F::kCSV}, {F::kJSON, F::kJSON}, {F::kJSONPretty, F::kJSONPretty}};
  // These keep the default kEverywhere. `drawn` must not repeat a format named elsewhere in this
  // function, since each name may stand only once in a row.
  for (const OutputFormat format : drawn) accepted.push_back({format, format});
  for (const OutputFormat other : {F::kMultiLine, F::kSingleLine, F::kCompact, F::kMessageOnly}) {
    accepted.push_back({other, F::kCSV, Listed::kNowhere});
  }
  return accepted;
}

}  // namespace

std::string_view OutputFormatName(OutputFormat format) {
  switch (format) {
    case F::kMultiLine:
      return "multiline";
    case F::kSingleLine:
      return "singleline";
    case F::kCompact:
      return "compact";
    case F::kCSV:
      return "csv";
    case F::kJSON:
      return "json";
    case F::kJSONPretty:
      return "json-pretty";
    case F::kMessageOnly:
      return "messageonly";
    case F::kChart:
      return "chart";
    case F::kTable:
      return "table";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new format lacks a name.
  return "";
}

const std::vector<CommandOutputs>& OutputTable() {
  // Built once, on the first call, and never deleted, so references and row pointers stay valid
  // even while other statics are destroyed at exit.
  static const std::vector<CommandOutputs>* const table = new std::vector<CommandOutputs>{
      {
          .command = "query",
          .default_format = F::kMultiLine,
          .accepted = {{F::kMultiLine, F::kMultiLine},
                       {F::kSingleLine, F::kSingleLine},
                       {F::kCompact, F::kCompact},
                       {F::kCSV, F::kCSV},
                       {F::kJSON, F::kJSON},
                       {F::kJSONPretty, F::kJSONPretty},
                       // No format of its own for a page of events.
                       {F::kMessageOnly, F::kMultiLine, Listed::kSchemaOnly}},
      },
      {
          .command = "power-query",
          .default_format = F::kCSV,
          .accepted = AggregateOutputs({F::kTable}),
      },
      {
          .command = "numeric-query",
          .default_format = F::kCSV,
          .accepted = AggregateOutputs({F::kChart}),
      },
      {
          .command = "facet-query",
          .default_format = F::kCSV,
          .accepted = AggregateOutputs({F::kChart, F::kTable}),
      },
      {
          .command = "timeseries-query",
          .default_format = F::kCSV,
          .accepted = AggregateOutputs({F::kChart}),
      },
      {
          .command = "tail",
          .default_format = F::kMessageOnly,
          .accepted = {{F::kMultiLine, F::kMultiLine},
                       {F::kSingleLine, F::kSingleLine},
                       {F::kCompact, F::kCompact},
                       {F::kMessageOnly, F::kMessageOnly},
                       {F::kJSON, F::kJSON},
                       // A live event is printed as it comes: no table, no
                       // indented document.
                       {F::kCSV, F::kMessageOnly, Listed::kNowhere},
                       {F::kJSONPretty, F::kMessageOnly, Listed::kNowhere}},
      },
  };
  return *table;
}

namespace {

// The row of `command`; none for a command without --output.
const CommandOutputs* OutputsOf(std::string_view command) {
  // The match is exact and case-sensitive. The pointer leads into the static table, so callers may
  // keep it.
  for (const CommandOutputs& row : OutputTable()) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> AcceptedOutputNames(std::string_view command) {
  std::vector<OutputFormat> formats;
  if (const CommandOutputs* row = OutputsOf(command)) {
    for (const AcceptedOutput& a : row->accepted) formats.push_back(a.name);
  }
  // Sorts by the enumerators' declared order, not by spelling, so moving an enumerator changes the
  // result. The row of tail holds messageonly before json and csv, yet here it comes out last.
  std::sort(formats.begin(), formats.end());
  std::vector<std::string> names;
  for (const OutputFormat format : formats) names.emplace_back(OutputFormatName(format));
  return names;
}

std::vector<std::string> ListedOutputNames(std::string_view command) {
  std::vector<std::string> names;
  if (const CommandOutputs* row = OutputsOf(command)) {
    for (const AcceptedOutput& a : row->accepted) {
      if (a.listed == Listed::kEverywhere) names.emplace_back(OutputFormatName(a.name));
    }
  }
  return names;
}

std::vector<std::string> SchemaOutputNames(std::string_view command) {
  const CommandOutputs* row = OutputsOf(command);
  if (row == nullptr) return {};
  std::vector<std::string> names = {std::string(OutputFormatName(row->default_format))};
  // One pass per visibility puts the schema-only names last wherever they stand in the row. For
  // tail the result is messageonly, multiline, singleline, compact, json; csv and json-pretty are
  // kNowhere and match neither pass.
  for (const Listed listed : {Listed::kEverywhere, Listed::kSchemaOnly}) {
    for (const AcceptedOutput& a : row->accepted) {
      // The default already opens the list, so it is skipped here to avoid naming it twice.
      if (a.listed == listed && a.name != row->default_format) {
        names.emplace_back(OutputFormatName(a.name));
      }
    }
  }
  return names;
}

std::string OutputUsage(std::string_view command) {
  return "Output format: " + Join(ListedOutputNames(command), "|");
}

std::string OutputDefaultName(std::string_view command) {
  const CommandOutputs* row = OutputsOf(command);
  return row == nullptr ? "" : std::string(OutputFormatName(row->default_format));
}

OutputFormat PrintedAs(std::string_view command, std::string_view name) {
  const CommandOutputs* row = OutputsOf(command);
  if (row == nullptr) return F::kJSON;
  // The name asked for and the format printed may differ: "csv" gives kMessageOnly for tail, and
  // "messageonly" gives kCSV for power-query.
  for (const AcceptedOutput& a : row->accepted) {
    if (OutputFormatName(a.name) == name) return a.printed_as;
  }
  // An empty or unaccepted name is looked up again as the default's name. This ends after one more
  // call only because every row accepts its own default; a row that left it out would recurse
  // without end.
  return PrintedAs(command, OutputFormatName(row->default_format));
}

}  // namespace sedgeway
