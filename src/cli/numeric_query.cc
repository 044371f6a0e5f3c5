/*
 * Builds the numeric-query command and runs it. Flag values travel from the parser through the
 * shared object behind Options() to RunNumericQuery, which validates them, copies them into the
 * request and lets RunOneShot call the fetching and printing callbacks. The filter is optional,
 * the start time is not.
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

struct NumericQueryOptions {
  std::string function, start, end, output;
  int64_t buckets = 1;
};

// One object per process: the flags are bound to its fields by address, and the run function reads
// the same fields.
NumericQueryOptions& Options() {
  static NumericQueryOptions options;
  return options;
}

void RunNumericQuery(Command& cmd, const std::vector<std::string>& args) {
  NumericQueryOptions& o = Options();
  // Without an argument the filter is the empty string; ArgsRule::AtMost(1) rules out a second
  // one.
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
  // Catches --start "", which satisfies MarkFlagRequired because the flag was given.
  ExitOnError(ValidateRequiredField("start", o.start));

  NumericQueryParams params;
  params.Filter = filter;
  params.Function = o.function;
  params.StartTime = o.start;
  params.EndTime = o.end;
  params.Buckets = o.buckets;
  params.Priority = ResolvedPriority();
  // Filled by the first callback and read by the second, both by reference, so it has to live
  // until RunOneShot returns.
  NumericQueryResponse response;
  RunOneShot(
      cmd, &o.output,
      [&](Client& client, Context& ctx) { return client.NumericQuery(ctx, params, &response); },
      [&](const std::string& output) {
        if (output == "json" || output == "json-pretty") {
          OutputJSON(response, output == "json-pretty");
        } else {
          // An answer without Values is printed as an empty list instead of dereferencing nothing.
          OutputNumericCSV(response.Values ? *response.Values : std::vector<double>());
        }
      });
}

}  // namespace

std::unique_ptr<Command> NewNumericQueryCommand() {
  auto cmd = std::make_unique<Command>(
      "numeric-query [filter]", "Retrieve numeric / graph data",
      "Numeric-query allows you to retrieve numeric data, e.g. for graphing. You can count the "
      "rate of events\n"
      "matching some criterion (e.g. error rate), or retrieve a numeric field (e.g. response "
      "size).");
  NumericQueryOptions& o = Options();
  cmd->AddStringFlag(&o.function, "function", "", "", "Function to compute from matching events");
  cmd->AddStringFlag(&o.start, "start", "", "", "Start time for the query (required)");
  cmd->AddStringFlag(&o.end, "end", "", "", "End time for the query");
  // The default must stay equal to the initializer of buckets, here 1.
  cmd->AddIntFlag(&o.buckets, "buckets", "", 1, "Number of time buckets (1-5000)");
  cmd->AddStringFlag(&o.output, "output", "", "csv", "Output format: csv|json|json-pretty");
  cmd->SetFlagValues("output", {"csv", "json", "json-pretty"});
  cmd->MarkFlagRequired("start");
  cmd->SetArgs(ArgsRule::AtMost(1));
  AddRefusedCursorFlag(cmd.get());
  cmd->SetRun(RunNumericQuery);
  return cmd;
}

}  // namespace sedgeway
