/*
 * Builds the facet-query command and runs it. NewFacetQueryCommand binds the flags to the object
 * behind Options(), the parser fills it, and RunFacetQuery reads it back. Input is validated
 * before RunOneShot is handed one callback that fetches the answer and another that prints it.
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

struct FacetQueryOptions {
  std::string start, end, output;
  int64_t count = 100;
};

// The flags keep pointers into this object, so it must outlive the command; a function-local
// static does.
FacetQueryOptions& Options() {
  static FacetQueryOptions options;
  return options;
}

void RunFacetQuery(Command& cmd, const std::vector<std::string>& args) {
  FacetQueryOptions& o = Options();
  // Both at() calls rely on ArgsRule::Exactly(2) below.
  const std::string& filter = args.at(0);
  const std::string& field = args.at(1);

  ValidationParams v;
  v.StartTime = o.start;
  v.EndTime = o.end;
  v.Count = o.count;
  v.Output = o.output;
  v.Priority = ResolvedPriority();
  v.Filter = filter;
  v.CheckCount = true;
  ValidateOrExit(v);
  // An empty --start counts as given for MarkFlagRequired, so it is refused here.
  ExitOnError(ValidateRequiredField("start", o.start));

  FacetQueryParams params;
  params.Filter = filter;
  params.Field = field;
  params.StartTime = o.start;
  params.EndTime = o.end;
  params.MaxCount = o.count;
  params.Priority = ResolvedPriority();
  FacetQueryResponse response;
  RunOneShot(
      cmd, &o.output,
      [&](Client& client, Context& ctx) { return client.FacetQuery(ctx, params, &response); },
      [&](const std::string& output) {
        if (output == "json" || output == "json-pretty") {
          OutputJSON(response, output == "json-pretty");
        } else {
          // Anything but the two JSON formats lands here, so a format added to SetFlagValues needs
          // its own branch. Absent Values print as an empty list.
          OutputFacetCSV(response.Values ? *response.Values : std::vector<FacetValue>());
        }
      });
}

}  // namespace

std::unique_ptr<Command> NewFacetQueryCommand() {
  auto cmd = std::make_unique<Command>(
      "facet-query [filter] [field]", "Retrieve common values for a field",
      "Facet-query allows you to retrieve the most common values for a field. For instance, you "
      "can find\n"
      "the most common URLs accessed on your site, the most common user-agent strings, or the "
      "most common response codes returned.");
  FacetQueryOptions& o = Options();
  cmd->AddStringFlag(&o.start, "start", "", "", "Start time for the query (required)");
  cmd->AddStringFlag(&o.end, "end", "", "", "End time for the query");
  // The default repeats the initializer in FacetQueryOptions; keep both at 100.
  cmd->AddIntFlag(&o.count, "count", "", 100, "Number of distinct values to return (1-1000)");
  cmd->AddStringFlag(&o.output, "output", "", "csv", "Output format: csv|json|json-pretty");
  cmd->SetFlagValues("output", {"csv", "json", "json-pretty"});
  cmd->MarkFlagRequired("start");
  cmd->SetArgs(ArgsRule::Exactly(2));
  AddRefusedCursorFlag(cmd.get());
  cmd->SetRun(RunFacetQuery);
  return cmd;
}

}  // namespace sedgeway
