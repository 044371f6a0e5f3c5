/*
 * Holds the tables of command-line options, global and per command, and turns their entries into
 * parser flags and into descriptive text. Small helpers build entries that several commands share,
 * and the per-command tables are put together from them on the first lookup and then kept
 * unchanged for the life of the process. Readers get an option list by command name, or one entry
 * by command and option name, and ask for its wording on a given surface. Registration goes the
 * other way: a caller passes a list of entries with a list of targets, the two are matched by
 * option name, and the type of the target picks the kind of flag.
 */
#include "cli/docs/options.h"

#include <utility>

#include "base/format/go_text.h"
#include "base/format/text.h"
#include "services/config/config.h"
#include "services/validation/output_formats.h"
#include "services/validation/validation.h"

namespace sedgeway {

// The settings key and the passed_to_calls mark are independent of each other: timeout is repeated
// on tool calls but has no settings key, while error-format and pager have neither. A new global
// option needs a decision on both.
const std::vector<OptionSpec>& GlobalOptions() {
  // Built on the first call, once even if threads race for it, and never deleted, so references
  // into it stay valid during program exit too. Designated initializers must follow the order in
  // which OptionSpec declares its fields; an entry with them swapped does not compile.
  static const std::vector<OptionSpec>* const options = new std::vector<OptionSpec>{
      {
          .name = "token",
          .help = "API token",
          .context_default = "(env)",
          .setting = "token",
          .names_variable = true,
          .passed_to_calls = true,
      },
      {
          .name = "server",
          .help = "Scalyr server URL",
          .schema_default = kDefaultServer,
          .context_help = "Server URL",
          .context_default = "`" + std::string(kDefaultServer) + "`",
          .setting = "server",
          .names_variable = true,
          .passed_to_calls = true,
      },
      {
          .name = "verbose",
          .type = FlagType::kBool,
          .default_value = "false",
          .help = "Enable verbose output",
          .setting = "verbose",
          .passed_to_calls = true,
      },
      {
          .name = "priority",
          .default_value = "high",
          .help = "Query priority (high|low)",
          .values = DefaultLimits().ValidPriorities,
          .schema_help = "Query priority; use 'low' for heavy or background queries",
          .context_help = "Query priority: high or low",
          .setting = "priority",
          .passed_to_calls = true,
      },
      {
          .name = "log-level",
          .default_value = "info",
          .help = "Log level (debug|info|warn|error)",
          .values = {"debug", "info", "warn", "error"},
          .schema_help = "Log level",
          .context_help = "Log level: debug, info, warn or error",
          .setting = "log_level",
          .passed_to_calls = true,
      },
      {
          .name = "timeout",
          .type = FlagType::kDuration,
          .default_value = "30s",
          .help = "Request timeout (e.g., 30s, 2m, 1h)",
          .schema_help = "Request timeout (e.g., 30s, 2m)",
          .context_help = "Request timeout (e.g., 30s, 2m)",
          .passed_to_calls = true,
      },
      {
          .name = "error-format",
          .default_value = "text",
          .help = "Error output format: text|json",
          .values = {"text", "json"},
          .schema_help = "Error output format",
          .context_help = "Error output format: text or json",
      },
      {
          .name = "pager",
          .type = FlagType::kBool,
          .default_value = "false",
          .help = "Pipe output through $PAGER (default 'less -RF') when stdout is a terminal",
          .context_help =
              "Pipe output through $PAGER (default `less -RF`) when stdout is a terminal",
      },
  };
  return *options;
}

namespace {

// The options the aggregate commands share.
OptionSpec RequiredStart() {
  // Used by the commands that cannot run without a start time. The query command declares its own
  // start entry, which is optional, so a change here does not reach it.
  return {.name = "start",
          .help = "Start time for the query (required)",
          .required = true,
          .schema_help = "Start time (required)",
          .argument = "start"};
}

OptionSpec End() {
  return {.name = "end",
          .help = "End time for the query",
          .schema_help = "End time",
          .argument = "end"};
}

// Only the schema wording differs between the commands that take a function, so it is the
// parameter; the --help text is the same for them.
OptionSpec Function(std::string schema_help) {
  return {.name = "function",
          .help = "Function to compute from matching events",
          .schema_help = std::move(schema_help),
          .argument = "function"};
}

// The upper bound comes from DefaultLimits() while the help text spells out 5000, so a changed
// limit needs the text changed as well. The option table's test compares the two numbers.
OptionSpec Buckets() {
  return {.name = "buckets",
          .type = FlagType::kInt,
          .default_value = "1",
          .help = "Number of time buckets (1-5000)",
          .argument = "buckets",
          .range = OptionRange{1, DefaultLimits().MaxBuckets}};
}

// --output of `command`: its default and the names `schema` lists come from
// the output table; the help text and completion values are added when it
// is registered (AddOption).
OptionSpec Output(std::string_view command) {
  // schema_values is only an override. When the schema would list the same names in the same order
  // as --help, it is emptied, which means "no difference". The help field stays empty on purpose,
  // because AddOption writes the usage text from the output table.
  std::vector<std::string> schema_values = SchemaOutputNames(command);
  if (schema_values == ListedOutputNames(command)) schema_values.clear();
  return {.name = "output",
          .default_value = OutputDefaultName(command),
          .schema_help = "Output format",
          .schema_values = std::move(schema_values)};
}

// Hidden on a command that reads one answer: given there, RunOneShot refuses
// it as a validation error instead of the parser calling it unknown, since
// the paging commands take it.
OptionSpec RefusedCursor() {
  // The entry still needs a binding in the command's code: AddOptions skips unbound entries, and
  // the parser would then not know the flag at all. It has no argument name, so tools are not
  // offered it.
  return {.name = "cursor", .help = "Not supported: this command reads one answer", .hidden = true};
}

std::vector<OptionSpec> QueryOptions() {
  // An option and its tool argument may be spelled differently: max-events is given by max_events,
  // and continue by continuation_token. For max-events the registered default 0 lies below the
  // range's minimum of 1; the range describes what a caller may ask for, not the value held when
  // the option is absent.
  return {
      {.name = "start",
       .help = "Start time for the query",
       .schema_help = "Start time (e.g., 1h, 24h, 7d, 2024-01-15)",
       .argument = "start"},
      {.name = "end",
       .help = "End time for the query",
       .schema_help = "End time (e.g., NOW, 1h, 2024-01-15 14:30)",
       .argument = "end"},
      {.name = "count",
       .type = FlagType::kInt,
       .default_value = "10",
       .help = "Number of log records to retrieve (1-5000)",
       .schema_help = "Number of log records (1-5000)",
       .argument = "count",
       .range = OptionRange{1, DefaultLimits().MaxCount}},
      {.name = "mode",
       .help = "Display mode: head or tail",
       .values = DefaultLimits().ValidModes,
       .schema_help = "Display mode",
       .argument = "mode"},
      {.name = "columns",
       .help = "Comma-separated list of columns to display",
       .schema_help = "Comma-separated list of columns",
       .argument = "columns"},
      Output("query"),
      {.name = "fields",
       .help =
           "Comma-separated fields to include in JSON output (e.g., timestamp,message,severity)"},
      {.name = "all",
       .type = FlagType::kBool,
       .default_value = "false",
       .help = "Fetch every page of the time range, following continuation tokens "
               "(--count is the page size)"},
      {.name = "max-events",
       .type = FlagType::kInt,
       .default_value = "0",
       .help = "With --all: stop after this many events (default: no limit)",
       .schema_help = "With --all: stop after this many events (at least 1; no limit when absent)",
       .argument = "max_events",
       .range = OptionRange{1, kMaxToolEvents},
       .tool_help =
           "Fetch page after page (count events each), following continuation tokens, until "
           "this many events or the end of the range, all in one answer; without it, one page"},
      {.name = "parallel",
       .type = FlagType::kInt,
       .default_value = "0",
       .help = "With --all and --start: fetch time slices of the range with this many "
               "requests at once (1-16), printed in time order"},
      {.name = "cursor",
       .help = "With --all: file that keeps the continuation token, to resume where the "
               "last run stopped",
       .schema_help = "With --all: file that keeps the continuation token; a later run with "
                      "the same file resumes where this one stopped"},
      // Named after the answer's member it takes.
      {.name = "continue",
       .help = "Continuation token from an earlier JSON answer: start after the page it "
               "came with",
       .argument = "continuation_token"},
  };
}

std::vector<OptionSpec> FacetOptions() {
  return {RequiredStart(),
          End(),
          {.name = "count",
           .type = FlagType::kInt,
           .default_value = "100",
           .help = "Number of distinct values to return (1-1000)",
           .schema_help = "Number of distinct values (1-1000)",
           .argument = "count",
           .range = OptionRange{1, DefaultLimits().MaxCount}},
          Output("facet-query"),
          RefusedCursor()};
}

// The two summary switches are off by default and negative or restrictive in sense, so giving
// neither leaves the query with its ordinary use of summaries.
std::vector<OptionSpec> TimeseriesOptions() {
  return {Function("Function to compute"),
          RequiredStart(),
          End(),
          Buckets(),
          Output("timeseries-query"),
          {.name = "only-use-summaries",
           .type = FlagType::kBool,
           .default_value = "false",
           .help = "Only query summaries, not the column store",
           .schema_help = "Only query summaries",
           .argument = "only_use_summaries"},
          {.name = "no-create-summaries",
           .type = FlagType::kBool,
           .default_value = "false",
           .help = "Don't create summaries for this query",
           .schema_help = "Don't create summaries",
           .argument = "no_create_summaries"},
          RefusedCursor()};
}

// None of these entries names a tool argument or a range. The cursor here is a visible, working
// option, unlike the hidden one that the single-answer commands get from RefusedCursor.
std::vector<OptionSpec> TailOptions() {
  return {
      {.name = "lines",
       .shorthand = "n",
       .type = FlagType::kInt,
       .default_value = "10",
       .help = "Output the previous K lines when starting the tail",
       .schema_help = "Number of previous lines to show (-n)"},
      Output("tail"),
      {.name = "cursor",
       .help = "File that keeps the continuation token, to resume where the last run stopped",
       .schema_help = "File that keeps the continuation token; a later run with the same file "
                      "resumes where this one stopped"},
  };
}

}  // namespace

const std::vector<OptionSpec>& CommandOptions(std::string_view command) {
  using Table = std::vector<std::pair<std::string_view, std::vector<OptionSpec>>>;
  // Every command's list is built together on the first call, whichever name is asked for. Nothing
  // called from this initializer may call CommandOptions again, since re-entering the
  // initialization of a local static is undefined behaviour.
  static const Table* const table = new Table{
      {"query", QueryOptions()},
      {"power-query", {RequiredStart(), End(), Output("power-query"), RefusedCursor()}},
      {"numeric-query",
       {Function("Function to compute (e.g., count, mean, min, max)"), RequiredStart(), End(),
        Buckets(), Output("numeric-query"), RefusedCursor()}},
      {"facet-query", FacetOptions()},
      {"timeseries-query", TimeseriesOptions()},
      {"tail", TailOptions()},
      {"schema",
       {{.name = "pretty",
         .type = FlagType::kBool,
         .default_value = "false",
         .help = "Pretty-print JSON output"}}},
  };
  // The global list lives in its own function, so this name is answered before the table is
  // searched.
  if (command == "global") return GlobalOptions();
  for (const auto& [name, options] : *table) {
    if (name == command) return options;
  }
  // An unknown name gets a shared empty list, so callers can loop over the result without a check.
  // Matching is exact: "query" is found, "Query" ends up here.
  static const std::vector<OptionSpec>* const none = new std::vector<OptionSpec>();
  return *none;
}

// The pointer leads into the permanent tables, so it may be kept for as long as the process runs.
// A null result covers both an unknown command and an unknown option.
const OptionSpec* FindOption(std::string_view command, std::string_view name) {
  for (const OptionSpec& opt : CommandOptions(command)) {
    if (opt.name == name) return &opt;
  }
  return nullptr;
}

// Several variables can give one setting; the last in the list is the one the texts name, so the
// order SettingVariables returns matters here. With no variables the result is empty.
std::string NamedVariable(const OptionSpec& opt) {
  const std::vector<std::string> names = SettingVariables(opt.setting);
  return names.empty() ? "" : names.back();
}

std::string OptionDescription(const OptionSpec& opt, OptionText surface) {
  // The help and schema texts append the variable's name when names_variable is set; the context
  // text never does. An empty schema or context wording falls back to help. For priority, the
  // schema text is its own schema_help; for server, which has none, it is "help (or NAME env var)"
  // with its help text in front.
  switch (surface) {
    case OptionText::kHelp:
      if (!opt.names_variable) return opt.help;
      return opt.help + " (can also use " + NamedVariable(opt) + " env var)";
    case OptionText::kSchema: {
      const std::string& text = opt.schema_help.empty() ? opt.help : opt.schema_help;
      if (!opt.names_variable) return text;
      return text + " (or " + NamedVariable(opt) + " env var)";
    }
    case OptionText::kContext:
      return opt.context_help.empty() ? opt.help : opt.context_help;
  }
  return opt.help;
}

namespace {

// The first binding with the name wins. The result points into the caller's list, so it is good
// only while that list exists unchanged.
const OptionTarget* FindBinding(const OptionBindings& bindings, std::string_view name) {
  for (const auto& [bound, target] : bindings) {
    if (bound == name) return &target;
  }
  return nullptr;
}

// The kind of flag follows from the type of the target, not from opt.type, so the two must agree.
// The persistent argument matters only for text and boolean targets: integers and output formats
// are always registered on the command itself, durations always as persistent. Persistent flags
// get no shorthand.
void AddOption(Command& cmd, const OptionSpec& opt, const OptionTarget& target, bool persistent) {
  const std::string help = OptionDescription(opt, OptionText::kHelp);
  if (auto* const* text = std::get_if<std::string*>(&target)) {
    if (persistent) {
      cmd.AddPersistentStringFlag(*text, opt.name, opt.default_value, help);
    } else {
      cmd.AddStringFlag(*text, opt.name, opt.shorthand, opt.default_value, help);
    }
  } else if (auto* const* on = std::get_if<bool*>(&target)) {
    // Only the exact text "true" turns the default on; anything else, the empty text included,
    // means off.
    const bool def = opt.default_value == "true";
    if (persistent) {
      cmd.AddPersistentBoolFlag(*on, opt.name, def, help);
    } else {
      cmd.AddBoolFlag(*on, opt.name, opt.shorthand, def, help);
    }
  } else if (auto* const* number = std::get_if<int64_t*>(&target)) {
    int64_t def = 0;
    std::string ignored;
    // The parse result and its message are dropped, so a default in the table must be a valid
    // integer text. "10" gives 10, and an empty default leaves 0.
    if (!opt.default_value.empty()) ParseGoInt(opt.default_value, &def, &ignored);
    cmd.AddIntFlag(*number, opt.name, opt.shorthand, def, help);
  } else if (auto* const* duration = std::get_if<std::chrono::nanoseconds*>(&target)) {
    std::chrono::nanoseconds def{};
    std::string ignored;
    // Same rule as for integers, in Go's duration syntax: "30s" becomes thirty seconds, an empty
    // default zero.
    if (!opt.default_value.empty()) ParseGoDuration(opt.default_value, &def, &ignored);
    cmd.AddPersistentDurationFlag(*duration, opt.name, def, help);
  } else if (const auto* format = std::get_if<FormatTarget>(&target)) {
    // The usage text and the offered names are looked up by cmd.Name(), whereas the default came
    // from the name passed to Output, so both names must mean the same row of the output table.
    cmd.AddStringFlag(format->target, opt.name, opt.shorthand, opt.default_value,
                      OutputUsage(cmd.Name()));
    cmd.SetFlagValues(opt.name, ListedOutputNames(cmd.Name()));
  }
  // The marks below refer to the flag by name, so they come after its registration.
  if (opt.required) cmd.MarkFlagRequired(opt.name);
  if (opt.hidden) cmd.MarkFlagHidden(opt.name);
  // Entries made by Output leave values empty, which keeps the names set in the format branch
  // above; a filled list would replace them.
  if (!opt.values.empty()) cmd.SetFlagValues(opt.name, opt.values);
}

}  // namespace

void AddOptions(Command& cmd, const std::vector<OptionSpec>& specs, const OptionBindings& bindings,
                bool persistent) {
  // The loop runs over the entries rather than the bindings, so flags appear in table order
  // however the caller sorted its bindings. A binding whose name matches no entry has no effect.
  for (const OptionSpec& opt : specs) {
    if (const OptionTarget* target = FindBinding(bindings, opt.name)) {
      AddOption(cmd, opt, *target, persistent);
    }
  }
}

}  // namespace sedgeway
