/*
 * Implements the timeseries-query command, from its options to its printed result.
 * NewTimeseriesQueryCommand binds the options to one static object, and RunTimeseriesQuery later
 * reads that object, validates it and copies it into the request parameters. RunOneShot is then
 * given two callbacks that share a local response: one fills it from the service, the other prints
 * it. JSON output carries the whole response, CSV just the values of its first result.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/query_run.h"
#include "cli/render_aggregate.h"

namespace sedgeway {

namespace {

struct TimeseriesQueryOptions {
  std::string function, start, end, output;
  int64_t buckets = 1;
  bool only_use_summaries = false;
  bool no_create_summaries = false;
};

// Static because the command keeps pointers to these members from its creation until its run.
TimeseriesQueryOptions& Options() {
  static TimeseriesQueryOptions options;
  return options;
}

// The values of the first result; later results are never printed as CSV.
std::vector<double> FirstResultValues(const TimeseriesQueryResponse& response) {
  // Missing results, an empty list and a first result without values all end as an empty vector.
  // The emptiness test must come before front(), which is undefined on an empty vector.
  if (!response.Results || response.Results->empty()) return {};
  const TimeseriesResult& first = response.Results->front();
  return first.Values ? *first.Values : std::vector<double>();
}

void RunTimeseriesQuery(Command& cmd, const std::vector<std::string>& args) {
  TimeseriesQueryOptions& o = Options();
  const std::string filter = args.empty() ? "" : args[0];

  ValidationParams v;
  v.StartTime = o.start;
  v.EndTime = o.end;
  v.Buckets = o.buckets;
  v.Output = o.output;
  v.Priority = ResolvedPriority();
  v.Filter = filter;
  v.CheckBuckets = true;
  ValidateOrExit(v);
  // Looks at the value itself, in addition to the option being marked as required. It comes after
  // the general validation, whose errors are therefore reported first.
  ExitOnError(ValidateRequiredField("start", o.start));

  TimeseriesQueryParams params;
  params.Filter = filter;
  params.Function = o.function;
  params.StartTime = o.start;
  params.EndTime = o.end;
  params.Buckets = o.buckets;
  params.Priority = ResolvedPriority();
  params.OnlyUseSummaries = o.only_use_summaries;
  params.NoCreateSummaries = o.no_create_summaries;
  TimeseriesQueryResponse response;
  // Both callbacks capture params and response by reference, so they may run only while this
  // function is active. The printing one uses the format passed to it and not o.output, which
  // RunOneShot can change through the pointer.
  RunOneShot(
      cmd, &o.output,
      [&](Client& client, Context& ctx) { return client.TimeseriesQuery(ctx, params, &response); },
      [&](const std::string& output) {
        // Any format other than the two JSON ones prints as CSV, so a value added to the option's
        // list below needs its own branch here.
        if (output == "json" || output == "json-pretty") {
          OutputJSON(response, output == "json-pretty");
        } else {
          OutputNumericCSV(FirstResultValues(response));
        }
      });
}

}  // namespace

std::unique_ptr<Command> NewTimeseriesQueryCommand() {
  auto cmd = std::make_unique<Command>(
      "timeseries-query [filter]", "Retrieve numeric / graph data from a timeseries",
      "Timeseries-query precomputes a numeric query, allowing you to execute queries almost "
      "instantaneously,\n"
      "and without consuming your account's query budget. This is especially useful if you are "
      "using the Scalyr API\n"
      "to feed a home-built dashboard, alerting system, or other automated tool.");
  TimeseriesQueryOptions& o = Options();
  cmd->AddStringFlag(&o.function, "function", "", "", "Function to compute from matching events");
  cmd->AddStringFlag(&o.start, "start", "", "", "Start time for the query (required)");
  cmd->AddStringFlag(&o.end, "end", "", "", "End time for the query");
  cmd->AddIntFlag(&o.buckets, "buckets", "", 1, "Number of time buckets (1-5000)");
  cmd->AddStringFlag(&o.output, "output", "", "csv", "Output format: csv|json|json-pretty");
  cmd->AddBoolFlag(&o.only_use_summaries, "only-use-summaries", "", false,
                   "Only query summaries, not the column store");
  cmd->AddBoolFlag(&o.no_create_summaries, "no-create-summaries", "", false,
                   "Don't create summaries for this query");
  cmd->SetFlagValues("output", {"csv", "json", "json-pretty"});
  cmd->MarkFlagRequired("start");
  cmd->SetArgs(ArgsRule::AtMost(1));
  AddRefusedCursorFlag(cmd.get());
  cmd->SetRun(RunTimeseriesQuery);
  return cmd;
}

}  // namespace sedgeway
