/*
 * Builds the power-query command and runs it. The parser stores flag values in the object behind
 * Options(); RunPowerQuery validates them together with the query text, fills the request and
 * passes RunOneShot a fetching and a printing callback. JSON is written in pieces, and other
 * formats go out as CSV.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/query_run.h"
#include "cli/render_aggregate.h"

namespace sedgeway {

namespace {

struct PowerQueryOptions {
  std::string start, end, output;
};

// Static because the command's flags hold addresses of its fields long after NewPowerQueryCommand
// has returned.
PowerQueryOptions& Options() {
  static PowerQueryOptions options;
  return options;
}

void RunPowerQuery(Command& cmd, const std::vector<std::string>& args) {
  PowerQueryOptions& o = Options();
  // Present because ArgsRule::Exactly(1) is set on the command; at() would throw otherwise.
  const std::string& query = args.at(0);

  ValidationParams v;
  v.StartTime = o.start;
  v.EndTime = o.end;
  v.Output = o.output;
  v.Priority = ResolvedPriority();
  // The query text is validated through the Filter field, although the request carries it as
  // Query.
  v.Filter = query;
  ValidateOrExit(v);
  // --start "" passes the parser's required-option check and the time check.
  ExitOnError(ValidateRequiredField("start", o.start));

  PowerQueryParams params;
  params.Query = query;
  params.StartTime = o.start;
  params.EndTime = o.end;
  params.Priority = ResolvedPriority();
  PowerQueryAnswer response;
  RunOneShot(
      cmd, &o.output,
      [&](Client& client, Context& ctx) { return client.FetchPowerQuery(ctx, params, &response); },
      [&](const std::string& output) {
        // The format is taken from the callback's argument, since RunOneShot receives o.output by
        // pointer and may change it after validation.
        if (output == "json" || output == "json-pretty") {
          OutputStreamedJSON(
              [&](JsonWriter& w, const std::function<void()>& drain) {
                response.WriteJson(w, drain);
              },
              output == "json-pretty");
        } else {
          OutputPowerQueryCSV(response);
        }
      });
}

}  // namespace

std::unique_ptr<Command> NewPowerQueryCommand() {
  auto cmd = std::make_unique<Command>(
      "power-query [query]", "Execute PowerQuery",
      "Power-query allows you to execute a PowerQuery. The capabilities are similar to the \n"
      "regular PowerQuery page, though you can retrieve more data at once and have several "
      "output format options.");
  PowerQueryOptions& o = Options();
  cmd->AddStringFlag(&o.start, "start", "", "", "Start time for the query (required)");
  cmd->AddStringFlag(&o.end, "end", "", "", "End time for the query");
  cmd->AddStringFlag(&o.output, "output", "", "csv", "Output format: csv|json|json-pretty");
  // Keep this list in step with the help text above and the branches in RunPowerQuery.
  cmd->SetFlagValues("output", {"csv", "json", "json-pretty"});
  cmd->MarkFlagRequired("start");
  cmd->SetArgs(ArgsRule::Exactly(1));
  AddRefusedCursorFlag(cmd.get());
  cmd->SetRun(RunPowerQuery);
  return cmd;
}

}  // namespace sedgeway
