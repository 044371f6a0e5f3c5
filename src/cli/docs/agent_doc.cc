/*
 * Assembles a Markdown guide for automated callers from two sources: fixed prose, and tables and
 * lists derived from the command tree, the global options and the output schemas. The derived
 * parts follow a change in those definitions without an edit here, while the prose has to be kept
 * in step by hand. Small builders each return one section as text, and AgentDocument joins them in
 * reading order. The command at the end runs that assembly when it is invoked, against the root it
 * then belongs to, and writes the result to the Writer it was given.
 */
#include "cli/docs/agent_doc.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "base/format/text.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "cli/docs/reference.h"
#include "cli/docs/schema.h"
#include "platform/cmdline/flags.h"
#include "platform/io/output.h"
#include "services/config/config.h"

namespace sedgeway {

namespace {

// The title and what the program is.
constexpr std::string_view kIntro = R"doc(# Sedgeway - Agent Context

Sedgeway is a **read-only** command-line tool for querying Scalyr/DataSet logs. Every command is a query: nothing on the service is ever created, changed or deleted, so any command can be run without risk to the data.

)doc";

// Safe and cheap use, options agents invent, and times.
constexpr std::string_view kGuidance = R"doc(## Safety and Cost Guidance

Every command is read-only and safe to run without asking for confirmation. The `read_only` field of each command in the `sedgeway schema` output says so as well.

Keep queries fast and cheap:

- Prefer narrow time ranges: `--start 1h` rather than `--start 7d`. Add `--end NOW` only when you need data up to the present moment.
- Cap raw-record fetches with `--count` (the `query` default is 10). `query --all` fetches every page of the range; cap it with `--max-events`.
- Use `--priority low` for heavy or background queries; keep the default `high` for small, time-sensitive lookups.
- To summarize a wide time range, use the aggregate commands (`power-query`, `numeric-query`, `facet-query`, `timeseries-query`); they are far cheaper than fetching many raw records with `query`.
- Raise `--timeout` for wide time ranges (default 30s).

## Flags That Do NOT Exist

Agents commonly invent the following flags. They do not exist, and using them causes an error:

- `--env` — does not exist; there is no environment selector.
- `--minutes` — use `--start` with a relative time such as `30m`.
- `--query` — pass the query as the positional argument.
- `--format` — use `--output`.
- `--limit` — use `--count`.
- `--from` / `--to` — use `--start` / `--end`.

## Time Format Reference

- Relative: `30m`, `1h`, `24h`, `7d` (minutes, hours or days before now)
- Absolute: `2024-01-15`, `2024-01-15 14:30:05`
- Time of day: `14:30`, `2:30 PM`
- Special: `NOW` (for `--end`), meaning up to the current time

With `--start` and no `--end`, the service returns only the 24 hours that follow the start time. Use `--end NOW` to get results up to the current time.

)doc";

// After the formats of query.
constexpr std::string_view kCompactFormat =
    R"doc(`compact` prints one event per line: the time as HH:MM:SS, a one-letter severity and the message. The letter is D for severity ≤ 2, I for 3, W for 4, E for 5 and F for severity ≥ 6. It is meant for scanning large result sets.

)doc";

// After the formats of tail.
constexpr std::string_view kDrawnFormats =
    "`chart` and `table` are for people: `chart` draws a series as bars, one per bucket (more "
    "buckets than columns share one, which shows the highest; a bucket without a value is a gap), "
    "with the range, the bucket width and the series' own maximum and minimum, and facet values as "
    "bars with their counts and shares; `table` aligns columns, cuts wide text with an ellipsis, "
    "rounds wide numbers (the exponent kept) and leaves out the columns that do not fit. They fill "
    "`COLUMNS` (else the terminal's width, else 80; at least 40), draw in "
    "ASCII when the locale is not UTF-8, and colour only a terminal without a non-empty "
    "`NO_COLOR`. Programs "
    "should read `json`.\n\n";

// Ends with a blank line, like the other pieces that come before a heading, so the section on exit
// codes can follow directly.
constexpr std::string_view kFieldsHint =
    R"doc(Use `--fields` with `query --output json` to select fields and reduce the output.

)doc";

// From the structured errors to the end.
constexpr std::string_view kErrorsAndWorkflows = R"doc(## Structured Error Output

With `--error-format json`, errors are written to stderr as machine-readable JSON, one object per line:

```json
)doc";

// Begins with the closing fence of the code block that kErrorsAndWorkflows leaves open. The two
// are only valid Markdown together, with the error example between them.
constexpr std::string_view kAfterErrorExample = R"doc(```

The `suggestion` member is left out when there is none. Branch on `type` and `exit_code` rather than on the message text.

## TTY Auto-Detection

When stdout is not a terminal (a pipe or a file), the default output format switches to `json`. An explicit `--output` overrides this.

## Common Workflows

### Investigate an error spike

1. Count error events over the last 24 hours in hourly buckets:
   `sedgeway numeric-query 'severity="error"' --function count --start 24h --buckets 24 --output json`
2. Read the most recent error events:
   `sedgeway query 'severity="error"' --start 2h --count 50 --output json`
3. Find which servers the errors come from:
   `sedgeway power-query 'severity="error" | group count by serverHost' --start 2h --output json`

### Trace a request or correlation ID

Pass the identifier as a quoted text filter, so that it matches anywhere in the event:

`sedgeway query '"req-abc123"' --start 24h --end NOW --output json`

### Rank the most common values of a field

`sedgeway facet-query '*' uriPath --start 24h --count 20 --output json`

### Export a whole time range, and resume it

One `query` returns at most 5000 events. `query --all` follows the continuation tokens of the service page after page (`--count` is the page size; a page without events goes on when it has a token) until an answer brings no token, or until `--max-events` events are printed. Every format streams; `csv` has one header and `json` is one document of the usual shape whose `matches` holds every event and whose `continuationToken` brings the page after the last one printed (absent once the range is done). A failure on a later page ends the run with that error after the events already printed; a token the service repeats ends it with `API_ERROR` (exit 1). `--all --mode tail` needs `--start`.

With `--cursor FILE`, the continuation token is kept in FILE after every page; run the same command again with the same FILE to go on where the last run stopped (after a failure, an interrupt or a kill) without printing any event twice. A missing or empty FILE starts from the beginning. `tail --cursor FILE` resumes a live tail the same way.

Without a file, `query --continue TOKEN` (with or without `--all`) runs the same query again from the `continuationToken` of an earlier JSON answer: it starts after the page that token came with. `--continue` and `--cursor` cannot be given together.

A long range goes faster with `--all --start ... --parallel N` (1 to 16): the range, resolved once against the local clock, is cut into time slices fetched N requests at a time (retries included; a 429 halves them), and the output is byte for byte that of the same run without it, except that its JSON has no `continuationToken`; resume it with `--cursor`, not `--continue`. `--mode tail` is refused with it.

`sedgeway query 'severity="error"' --start 24h --all --count 5000 --cursor errors.cursor --output csv`

## Examples

```bash
# Errors from the last hour
sedgeway query 'severity="error"' --start 1h --count 100 --output json

# Text search, JSON output restricted to a few fields
sedgeway query '"connection refused"' --start 1h --output json --fields timestamp,message,severity

# PowerQuery: count events by server
sedgeway power-query '* | group count by serverHost' --start 1h --output json

# Top 50 URLs
sedgeway facet-query '*' uriPath --start 24h --count 50 --output json

# Error rate over 24 hours in hourly buckets
sedgeway numeric-query 'severity="error"' --function rate --start 24h --buckets 24 --output json

# Tail error events as JSON, starting with the 50 previous lines
sedgeway tail 'severity="error"' --lines 50 --output json

# Export every error event of the last day, resumable after a failure
sedgeway query 'severity="error"' --start 24h --all --count 5000 --cursor errors.cursor --output json

# Structured JSON errors, redirected to a file
sedgeway query 'severity="error"' --start 1h --error-format json 2> errors.json
```
)doc";

// One row of the table of commands. The use line shows a required word as
// <word>; the required options are the ones the command's parser insists on.
std::string CommandRow(const Command& root, const CommandText& text) {
  // Finds the registered command that belongs to this text by its name. The loop does not stop at
  // a match, so with two commands of one name the last would count.
  const Command* cmd = nullptr;
  for (const Command* c : root.Commands()) {
    if (c->Name() == text.Name()) cmd = c;
  }
  // A text whose command is not registered under this root gets no row, so the table lists only
  // commands that can be found there.
  if (cmd == nullptr) return "";
  // The command's own rule decides, not the brackets in the use line: a rule of an exact number
  // makes every word required, any other rule makes every word optional.
  const bool required = cmd->Args().kind == ArgsRule::Kind::kExactly;
  std::string use = text.Name(), needed, optional, flags;
  // Skips the command name, which the use line must start with, and goes through the words after
  // it.
  for (const std::string_view word : Fields(text.use.substr(text.Name().size()))) {
    // Drops the first and last character, so "[filter]" becomes "filter". Each word therefore has
    // to carry a bracket at both ends, or letters of its name are lost.
    const std::string name(word.substr(1, word.size() - 2));
    // Required words are put in angle brackets whatever the use line had; optional ones are kept
    // as written.
    use += required ? " <" + name + ">" : " " + std::string(word);
    std::string& list = required ? needed : optional;
    list += (list.empty() ? "" : ", ") + name;
  }
  // Two required words filter and field give "filter, field (positional)"; a single optional
  // filter gives "none (filter optional)"; no words give "none".
  std::string args = !needed.empty()     ? needed + " (positional)"
                     : !optional.empty() ? "none (" + optional + " optional)"
                                         : "none";
  // A text written for this column replaces the derived one entirely.
  if (!text.context_args.empty()) args = text.context_args;
  // Only the command's own flags are looked at, so a required flag shared by all commands would
  // not show here. One required flag start gives `--start`; further ones follow after a comma.
  for (const Flag* f : cmd->LocalFlags()) {
    if (f->required) flags += (flags.empty() ? "`--" : ", `--") + f->name + "`";
  }
  return "| `" + use + "` | " + std::string(text.ContextDescription()) + " | " + args + " | " +
         (flags.empty() ? "none" : flags) + " |\n";
}

// The commands in the order agents meet them.
std::string CommandsTable(const Command& root) {
  std::string out =
      "## Commands\n\n| Command | Description | Required args | Required flags |\n"
      "|---------|-------------|---------------|----------------|\n";
  // Rows follow the order of the command texts, not the order in which commands were added to the
  // root. The two commands that describe the program itself come last.
  for (const CommandText& text : QueryCommandTexts()) out += CommandRow(root, text);
  out += CommandRow(root, AgentDocCommandText());
  out += CommandRow(root, SchemaCommandText());
  return out + "\n";
}

const OptionSpec& GlobalOption(std::string_view name) {
  for (const OptionSpec& opt : GlobalOptions()) {
    if (opt.name == name) return opt;
  }
  // Stands in for a name that is not in the table, so the caller gets empty fields rather than a
  // dangling reference. It is made once and deliberately never deleted, which keeps the reference
  // valid even while the program shuts down.
  static const OptionSpec* const none = new OptionSpec();
  return *none;
}

// The three ways to give the setting behind global option `option`.
std::string WaysToGive(std::string_view option) {
  const OptionSpec& opt = GlobalOption(option);
  // All three names are read from one option record, so a renamed flag or setting reaches this
  // list without an edit here.
  return "- Environment variable: `" + NamedVariable(opt) + "`\n- Config file key: `" +
         opt.setting + "`\n- Flag: `--" + opt.name + "`\n";
}

std::string Authentication() {
  return "## Authentication\n\nThe API token can be given in any of these ways:\n\n" +
         WaysToGive("token") + "\nThe server URL (default `" + std::string(kDefaultServer) +
         "`) can be given in any of these ways:\n\n" + WaysToGive("server") + "\n";
}

std::string GlobalFlagsTable() {
  std::string out =
      "## Global Flags\n\n| Flag | Type | Default | Description |\n"
      "|------|------|---------|-------------|\n";
  for (const OptionSpec& opt : GlobalOptions()) {
    // Hidden options stay out of the guide, so agents are not told of them.
    if (opt.hidden) continue;
    // The default written for this guide wins when there is one. An empty one means "use the real
    // default", so it cannot serve to blank the column.
    const std::string& def = opt.context_default.empty() ? opt.default_value : opt.context_default;
    out += "| `--" + opt.name + "` | " + std::string(TypeName(opt.type)) + " | " + def + " | " +
           OptionDescription(opt, OptionText::kContext) + " |\n";
  }
  return out + "\n";
}

// The `--output` values of `command`, the terminal and the pipe default marked.
std::string FormatList(const Command& root, const std::string& command) {
  const ParamSchema output = OutputOption(root, command);
  // Null when the default is not a string; the list is then printed with no terminal default
  // marked.
  const auto* terminal_default = std::get_if<std::string>(&output.default_value);
  std::string out;
  for (const std::string& format : output.enum_values) {
    out += "- `" + format + "`";
    // Tested before json, so a command whose terminal default is json gets this mark and not the
    // one for pipes.
    if (terminal_default != nullptr && format == *terminal_default) {
      out += " (default on a terminal)";
    } else if (format == "json") {
      // The pipe default is not looked up: json is fixed here, in agreement with the section on
      // TTY detection in the prose.
      out += " (default in a pipe)";
    }
    out += "\n";
  }
  return out;
}

// The `--output` values of the aggregate commands in the order they first
// appear, each that not all four take with the commands that do.
std::string AggregateFormatList(const Command& root) {
  // The order here sets the order of the formats and of the command names in brackets. The heading
  // in OutputFormats names the same four commands and must change with this list.
  static constexpr const char* kCommands[] = {"power-query", "numeric-query", "facet-query",
                                              "timeseries-query"};
  // Entry i holds the formats of kCommands[i]; the second loop relies on that match to turn an
  // index back into a name.
  std::vector<std::vector<std::string>> taken;
  std::vector<std::string> formats;
  for (const char* command : kCommands) {
    taken.push_back(OutputOption(root, command).enum_values);
    for (const std::string& format : taken.back()) {
      // A linear search keeps the order of first appearance, which a sorted set would lose. Lists
      // "csv, json" and "csv, chart, json" merge into csv, json, chart.
      if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
        formats.push_back(format);
      }
    }
  }
  // The terminal default of the first command stands for all four, so the mark is right only while
  // they share one.
  const ParamSchema output = OutputOption(root, kCommands[0]);
  const auto* terminal_default = std::get_if<std::string>(&output.default_value);
  std::string out;
  for (const std::string& format : formats) {
    std::vector<std::string> having;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (std::find(taken[i].begin(), taken[i].end(), format) != taken[i].end()) {
        having.push_back(kCommands[i]);
      }
    }
    out += "- `" + format + "`";
    // A format that some of the four lack is followed by the names of those that have it, and gets
    // no default mark. One taken by the second and fourth command reads "(numeric-query,
    // timeseries-query)".
    if (having.size() < taken.size()) {
      out += " (" + Join(having, ", ") + ")";
    } else if (terminal_default != nullptr && format == *terminal_default) {
      out += " (default on a terminal)";
    } else if (format == "json") {
      out += " (default in a pipe)";
    }
    out += "\n";
  }
  return out;
}

// Each list of formats ends with a single newline; the extra one after it makes the blank line
// that separates it from the next paragraph.
std::string OutputFormats(const Command& root) {
  return "## Output Formats\n\nChoose the format with `--output`.\n\n### query command\n\n" +
         FormatList(root, "query") + "\n" + std::string(kCompactFormat) +
         "### power-query, numeric-query, facet-query, timeseries-query\n\n" +
         AggregateFormatList(root) + "\n" + std::string(kDrawnFormats) + "### tail command\n\n" +
         FormatList(root, "tail") + "\n" + std::string(kFieldsHint);
}

}  // namespace

// The order of the calls is the order of the document. Each section up to the exit codes ends with
// a blank line, so headings need no separator here. The last three pieces belong together: the
// first opens a code fence, the error example fills it, and the last closes it.
std::string AgentDocument(const Command& root) {
  std::string doc(kIntro);
  doc += Authentication();
  doc += CommandsTable(root);
  doc += GlobalFlagsTable();
  doc += kGuidance;
  doc += OutputFormats(root);
  doc += "## Exit Codes\n\n" + ExitCodeMarkdownTable() + "\n";
  doc += kErrorsAndWorkflows;
  // The newline puts the closing fence on a line of its own; on the same line as the example it
  // would not end the code block.
  doc += ErrorJSONExample() + "\n";
  doc += kAfterErrorExample;
  return doc;
}

// The handler keeps a reference to `out`, so the Writer must outlive the returned command, which
// the caller owns.
std::unique_ptr<Command> NewAgentDocCommand(Writer& out) {
  std::unique_ptr<Command> cmd = NewCommandFrom(AgentDocCommandText());
  cmd->SetArgs(ArgsRule::None());
  cmd->SetRun([&out](Command& self, const std::vector<std::string>&) {
    // The root is looked up when the command runs, not when it is built, because at that point it
    // has not yet been handed to a tree. The guide thus covers the commands registered by the time
    // it is printed. The text is complete before the single write.
    out.Write(AgentDocument(*self.Root()));
    return Error();
  });
  return cmd;
}

}  // namespace sedgeway
