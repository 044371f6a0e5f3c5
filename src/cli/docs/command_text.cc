/*
 * Holds the wording of the program's commands as constant records and looks them up by name. The
 * query commands sit in one table, while `context` and `schema` have a record each behind their
 * own function. A record may leave a wording empty, and the description methods then fall back to
 * a more general one, so a text is written again only where it differs. Command objects are built
 * from a record's use line and help texts, and other readers take the remaining fields from the
 * same record. Each table or record is built on its first use and stays constant from then on.
 */
#include "cli/docs/command_text.h"

namespace sedgeway {

// Cuts the use line at its first space: "facet-query [filter] [field]" gives "facet-query".
// Without a space, as in "context", find returns npos and substr takes the whole line. The name
// therefore has no field of its own, and changing the first word of a use line changes what
// QueryCommandText finds.
std::string CommandText::Name() const { return std::string(use.substr(0, use.find(' '))); }

// An empty field means "same as short_desc", so a wording cannot be blanked on purpose. `query`
// sets none and yields "Retrieve log data"; `tail` yields its own "Provide a live tail of a log".
std::string_view CommandText::SchemaDescription() const {
  return schema_description.empty() ? short_desc : schema_description;
}

// Falls back in two steps, through SchemaDescription to short_desc. `timeseries-query` sets no
// context wording and gets its schema text, "Retrieve timeseries data"; `query` sets neither and
// gets its short_desc.
std::string_view CommandText::ContextDescription() const {
  return context_description.empty() ? SchemaDescription() : context_description;
}

const std::vector<CommandText>& QueryCommandTexts() {
  // The vector is allocated once and never deleted, so references to its records stay valid even
  // while other static objects are destroyed at exit. The string_view fields own nothing: they may
  // point at literals, as here, but not at text built at run time that could go away first.
  // Initializers must follow the order of the fields in CommandText, and a field left out is
  // empty, which is what the fallbacks test for.
  static const std::vector<CommandText>* const texts = new std::vector<CommandText>{
      {
          .use = "query [filter]",
          .short_desc = "Retrieve log data",
          .long_desc =
              "Query allows you to search and filter your logs, or simply retrieve raw log data.\n"
              "The capabilities are similar to the regular log view, though you can retrieve more "
              "data at once\n"
              "and have several output format options.",
          .output_keys = {"timestamp", "severity", "message", "thread", "attributes"},
          .examples = {"sedgeway query 'severity=\"error\"' --start 1h --count 100 --output json",
                       "sedgeway query '\"req-abc123\"' --start 24h --end NOW --output json "
                       "--fields timestamp,message",
                       "sedgeway query 'severity=\"error\"' --start 24h --all --count 5000 "
                       "--cursor errors.cursor --output csv"},
          .tool_title = "Search log events",
          .tool_description =
              "Retrieve raw log events that match a filter in a time range. For recent events "
              "give `start` (e.g. \"10m\"); a live tail is not offered as a tool, since it never "
              "ends. One call answers with one page of at most `count` events (up to 5000); pass "
              "its `continuationToken` back as `continuation_token` for the next page, or give "
              "`max_events` to fetch page after page in one call.",
      },
      {
          .use = "power-query [query]",
          .short_desc = "Execute PowerQuery",
          .long_desc =
              "Power-query allows you to execute a PowerQuery. The capabilities are similar to "
              "the \n"
              "regular PowerQuery page, though you can retrieve more data at once and have "
              "several output format options.",
          .examples = {"sedgeway power-query 'severity=\"error\" | group count by serverHost' "
                       "--start 1h --output json"},
          .tool_title = "Run a PowerQuery",
          .tool_description = "Run a PowerQuery over a time range and return its result table.",
      },
      {
          .use = "numeric-query [filter]",
          .short_desc = "Retrieve numeric / graph data",
          .long_desc =
              "Numeric-query allows you to retrieve numeric data, e.g. for graphing. You can "
              "count the rate of events\n"
              "matching some criterion (e.g. error rate), or retrieve a numeric field (e.g. "
              "response size).",
          .schema_description = "Retrieve numeric/graph data",
          .output_keys = {"values"},
          .examples = {"sedgeway numeric-query 'severity=\"error\"' --function count --start 24h "
                       "--buckets 24 --output json"},
          .tool_title = "Numeric series over time",
          .tool_description = "Compute a numeric value (count, mean, min, max, ...) of matching "
                              "events per time bucket.",
      },
      {
          .use = "facet-query [filter] [field]",
          .short_desc = "Retrieve common values for a field",
          .long_desc =
              "Facet-query allows you to retrieve the most common values for a field. For "
              "instance, you can find\n"
              "the most common URLs accessed on your site, the most common user-agent strings, "
              "or the most common response codes returned.",
          .context_description = "Get common values for a field",
          .output_keys = {"value", "count"},
          .examples = {"sedgeway facet-query '*' uriPath --start 24h --count 20 --output json"},
          .tool_title = "Most common values of a field",
          .tool_description =
              "Rank the most common values of a field among the events that match a filter.",
      },
      {
          .use = "timeseries-query [filter]",
          .short_desc = "Retrieve numeric / graph data from a timeseries",
          .long_desc =
              "Timeseries-query precomputes a numeric query, allowing you to execute queries "
              "almost instantaneously,\n"
              "and without consuming your account's query budget. This is especially useful if "
              "you are using the Scalyr API\n"
              "to feed a home-built dashboard, alerting system, or other automated tool.",
          .schema_description = "Retrieve timeseries data",
          .output_keys = {"values"},
          .examples = {"sedgeway timeseries-query 'severity=\"error\"' --function count --start "
                       "24h --buckets 24 --output json"},
          .tool_title = "Numeric series from summaries",
          .tool_description =
              "Compute a numeric series per time bucket from the service's precomputed "
              "timeseries summaries (created on first use unless told not to).",
      },
      {
          .use = "tail [filter]",
          .short_desc = "Provide a live 'tail' of a log",
          .long_desc = "Tail is similar to the query command, except it runs continually, "
                       "printing query results to stdout.\n"
                       "It provides a live tail of log records matching the specified filter.",
          .schema_description = "Provide a live tail of a log",
          .context_description = "Live tail of logs",
          .output_keys = {"timestamp", "severity", "message", "thread", "attributes"},
          .examples = {"sedgeway tail 'severity=\"error\"' --lines 50 --output json"},
          // No tool: a tail never ends.
      },
  };
  return *texts;
}

// Compares whole names, case included, so "Query" or "query [filter]" finds nothing. `context` and
// `schema` are not in this table and are not found here either. A miss is not reported: the caller
// gets a record with all fields empty and can tell it by its empty `use`.
const CommandText& QueryCommandText(std::string_view name) {
  for (const CommandText& text : QueryCommandTexts()) {
    if (text.Name() == name) return text;
  }
  // The result is a reference, so the empty record must outlive the call; a plain local would
  // leave it dangling. All misses share this one record.
  static const CommandText* const none = new CommandText();
  return *none;
}

// Copies the three views into strings for the Command's constructor. Output keys, examples and
// tool texts are not carried over, so code that needs them must go back to the record.
std::unique_ptr<Command> NewCommandFrom(const CommandText& text) {
  return std::make_unique<Command>(std::string(text.use), std::string(text.short_desc),
                                   std::string(text.long_desc));
}

// Sets no schema wording, so SchemaDescription gives the short_desc, while ContextDescription
// gives the shorter text below. With no tool title, it has no MCP tool.
const CommandText& AgentDocCommandText() {
  static const CommandText* const text = new CommandText{
      .use = "context",
      .short_desc = "Print agent context document for AI/LLM consumption",
      .long_desc =
          "Prints a structured reference document describing Sedgeway's commands, flags, "
          "output formats, and usage patterns. Useful for AI agents and automation tools.",
      .context_description = "Print this agent context document",
  };
  return *text;
}

// The use line shows an argument that may be omitted, so `context_args` states "none" outright for
// the table cell. As for `context`, the missing tool title means no MCP tool.
const CommandText& SchemaCommandText() {
  static const CommandText* const text = new CommandText{
      .use = "schema [command]",
      .short_desc = "Print JSON schema for command inputs and outputs",
      .long_desc =
          "Prints JSON schema describing a command's parameters, types, defaults, valid "
          "values, and examples. With no arguments, lists all commands. Pass 'global' for "
          "the flags shared by every command.",
      .context_description = "Print JSON schema for a command (pass `global` for shared flags)",
      .context_args = "none",
  };
  return *text;
}

}  // namespace sedgeway
