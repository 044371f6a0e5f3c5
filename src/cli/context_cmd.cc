/*
 * Holds a Markdown guide for automated callers as one fixed string and hands it out in two ways:
 * as a view for other code, and through a command that writes it to standard output. Both read the
 * same constant, so the two results are identical byte for byte. Nothing is computed at run time:
 * the tables of commands, flags, defaults and exit codes are plain text that does not follow the
 * option definitions. A change to a command, a default or an exit code therefore has to be carried
 * into the text by hand.
 */
#include "cli/context_cmd.h"

#include <string>
#include <vector>

#include "platform/io/output.h"

namespace sedgeway {

namespace {

// The raw literal ends only at the closing parenthesis followed by doc and a quote, so quotes,
// backquotes and parentheses such as those in severity="error" stand unescaped. Everything between
// is output: indenting a line to suit the code would indent it for the reader, and four spaces
// would turn a paragraph into a Markdown code block. Some facts stand in more than one place and
// must change together: the 30s timeout is in the flag table and in the cost guidance, the server
// URL in the authentication section and in the flag table, and exit code 4 in its table and in the
// JSON example.
constexpr std::string_view kDocument = R"doc(# Sedgeway - Agent Context

Sedgeway is a **read-only** command-line tool for querying Scalyr/DataSet logs. Every command is a query: nothing on the service is ever created, changed or deleted, so any command can be run without risk to the data.

## Authentication

The API token can be given in any of these ways:

- Environment variable: `scalyr_readlog_token`
- Config file key: `token`
- Flag: `--token`

The server URL (default `https://app.scalyr.com`) can be given in any of these ways:

- Environment variable: `scalyr_server`
- Config file key: `server`
- Flag: `--server`

## Commands

| Command | Description | Required args | Required flags |
|---------|-------------|---------------|----------------|
| `query [filter]` | Retrieve log data | none (filter optional) | none |
| `power-query <query>` | Execute PowerQuery | query (positional) | `--start` |
| `numeric-query [filter]` | Retrieve numeric/graph data | none (filter optional) | `--start` |
| `facet-query <filter> <field>` | Get common values for a field | filter, field (positional) | `--start` |
| `timeseries-query [filter]` | Retrieve timeseries data | none (filter optional) | `--start` |
| `tail [filter]` | Live tail of logs | none (filter optional) | none |
| `context` | Print this agent context document | none | none |
| `schema [command]` | Print JSON schema for a command (pass `global` for shared flags) | none | none |

## Global Flags

| Flag | Type | Default | Description |
|------|------|---------|-------------|
| `--token` | string | (env) | API token |
| `--server` | string | `https://app.scalyr.com` | Server URL |
| `--verbose` | bool | false | Enable verbose output |
| `--priority` | string | high | Query priority: high or low |
| `--log-level` | string | info | Log level: debug, info, warn or error |
| `--timeout` | duration | 30s | Request timeout (e.g., 30s, 2m) |
| `--error-format` | string | text | Error output format: text or json |
| `--pager` | bool | false | Pipe output through $PAGER (default `less -RF`) when stdout is a terminal |

## Safety and Cost Guidance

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

## Output Formats

Choose the format with `--output`.

### query command

- `multiline` (default on a terminal)
- `singleline`
- `compact`
- `csv`
- `json` (default in a pipe)
- `json-pretty`
- `messageonly`

`compact` prints one event per line: the time as HH:MM:SS, a one-letter severity and the message. The letter is D for severity ≤ 2, I for 3, W for 4, E for 5 and F for severity ≥ 6. It is meant for scanning large result sets.

### power-query, numeric-query, facet-query, timeseries-query

- `csv` (default on a terminal)
- `json` (default in a pipe)
- `json-pretty`

### tail command

- `messageonly` (default on a terminal)
- `multiline`
- `singleline`
- `compact`
- `json` (default in a pipe)

Use `--fields` with `query --output json` to select fields and reduce the output.

## Exit Codes

| Code | Meaning |
|------|---------|
| 0 | Success |
| 1 | General, API or parse error |
| 2 | Usage error (bad command syntax) |
| 3 | Network error |
| 4 | Authentication error (bad or missing token) |
| 5 | Configuration error |
| 6 | Validation error (bad input) |

## Structured Error Output

With `--error-format json`, errors are written to stderr as machine-readable JSON, one object per line:

```json
{"error":{"type":"AUTH_ERROR","message":"API token is required","suggestion":"...","exit_code":4}}
```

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

One `query` returns at most 5000 events. `query --all` follows the continuation tokens of the service page after page (`--count` is the page size) until the range is exhausted, or until `--max-events` events are printed. Every format streams; `csv` has one header and `json` is one document of the usual shape whose `matches` holds every event. A failure on a later page ends the run with that error after the events already printed.

With `--cursor FILE`, the continuation token is kept in FILE after every page; run the same command again with the same FILE to go on where the last run stopped (after a failure, an interrupt or a kill) without printing any event twice. A missing or empty FILE starts from the beginning. `tail --cursor FILE` resumes a live tail the same way.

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

}  // namespace

// Returns a view of the literal, not a copy. The literal has static storage, so the view stays
// valid for the whole run and callers may keep it without owning anything. The text ends with a
// newline, after the closing code fence, so a caller that prints it need not add one.
std::string_view AgentContextDocument() { return kDocument; }

// Builds the command complete with its rule for arguments and its handler, and passes ownership to
// the caller. The handler refers only to static data, so the command can be moved into a command
// tree and run long after this function has returned, with no object here that has to outlive it.
std::unique_ptr<Command> NewContextCommand() {
  // The name given here is also written by hand in the document's table of commands. Renaming the
  // command means changing that row too, or the guide would send its readers to a command that is
  // not there.
  auto cmd = std::make_unique<Command>(
      "context", "Print agent context document for AI/LLM consumption",
      "Prints a structured reference document describing Sedgeway's commands, flags, output "
      "formats, and usage patterns. Useful for AI agents and automation tools.");
  // The handler never looks at its list of words, so this rule is the only place here that says
  // the command takes none. It agrees with the document's own row for the command, which lists no
  // required arguments.
  cmd->SetArgs(ArgsRule::None());
  // Captures nothing: the document is a constant at namespace scope, which a lambda can use
  // directly. Both parameters are unnamed because neither the command's state nor its words change
  // the output, which is the same on every run.
  cmd->SetRun([](Command&, const std::vector<std::string>&) {
    // The whole text goes out in one call and exactly as stored. It ends with its own newline, so
    // none is added; adding one would make the command's output differ from what
    // AgentContextDocument returns.
    Stdout().Write(kDocument);
    // A default-constructed Error means success. An Error converts to true only when it holds a
    // failure, which is how callers in this program test it.
    return Error();
  });
  return cmd;
}

}  // namespace sedgeway
