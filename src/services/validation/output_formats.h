#ifndef SEDGEWAY_SERVICES_VALIDATION_OUTPUT_FORMATS_H_
#define SEDGEWAY_SERVICES_VALIDATION_OUTPUT_FORMATS_H_

#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

// The output formats, in the order an invalid --output name's error lists
// them.
enum class OutputFormat {
  kMultiLine,
  kSingleLine,
  kCompact,
  kCSV,
  kJSON,
  kJSONPretty,
  kMessageOnly,
  kChart,
  kTable,
};

// The --output name of a format ("json-pretty").
std::string_view OutputFormatName(OutputFormat format);

// Whether `format` prints the answer's JSON record, compact or indented.
inline bool IsJSON(OutputFormat format) {
  return format == OutputFormat::kJSON || format == OutputFormat::kJSONPretty;
}

// Where a command names one of the formats it accepts.
enum class Listed {
  kEverywhere,  // its --help, its completion values and `schema`
  kSchemaOnly,  // `schema` alone
  kNowhere,     // accepted all the same
};

// One --output name a command accepts, the format it prints for it, and
// where the command names it.
struct AcceptedOutput {
  OutputFormat name;
  OutputFormat printed_as;
  Listed listed = Listed::kEverywhere;
};

// The --output of one command: its default on a terminal, and the names it
// accepts in the order --help lists them, those listed in `schema` alone
// and those listed nowhere after the others.
struct CommandOutputs {
  std::string_view command;
  OutputFormat default_format;
  std::vector<AcceptedOutput> accepted;
};

// Every command that takes --output, in the order of the command list.
const std::vector<CommandOutputs>& OutputTable();

// The names `command` accepts, in OutputFormat order (the order its
// validation error lists them).
std::vector<std::string> AcceptedOutputNames(std::string_view command);

// The names --help and the completion values list, in their order.
std::vector<std::string> ListedOutputNames(std::string_view command);

// The names `schema` lists: the default first, then the others --help lists
// in their order, then those listed in `schema` alone.
std::vector<std::string> SchemaOutputNames(std::string_view command);

// The help text of --output: "Output format: " and the listed names joined
// by '|'.
std::string OutputUsage(std::string_view command);

// The --output default (on a terminal).
std::string OutputDefaultName(std::string_view command);

// The format `command` prints for the accepted name `name`; the empty name,
// which validation lets through, prints the default. JSON for a command the
// table lacks.
OutputFormat PrintedAs(std::string_view command, std::string_view name);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_VALIDATION_OUTPUT_FORMATS_H_
