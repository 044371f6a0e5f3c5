// The commands that read one aggregate answer, described as data: one record
// per command drives the one factory and the one run operation below.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/docs/command_text.h"
#include "cli/render/json_output.h"
#include "cli/render/render_aggregate.h"
#include "cli/run/query_run.h"

namespace sedgeway {

namespace {

struct CommandRecord;

// The option values of one run: which command it is, and the options of
// every one-shot command, of which each registers the ones it takes.
struct Options {
  const CommandRecord* record = nullptr;
  std::string function, start, end, output, cursor;
  int64_t buckets = 0;
  int64_t count = 0;
  bool only_use_summaries = false;
  bool no_create_summaries = false;
};

// One option, bound to a field of Options: exactly one of the three fields
// is set. Switches default to off.
struct FlagRecord {
  const char* name;
  const char* usage;
  std::string Options::*text = nullptr;
  const char* text_default = "";
  int64_t Options::*number = nullptr;
  int64_t number_default = 0;
  bool Options::*on = nullptr;
};

// What a run hands to the service call: the options and the positional words.
struct Request {
  const Options& o;
  std::string filter;  // the first word (the query of power-query)
  std::string field;   // the second word (facet-query)
  std::string priority;
};

// Calls the service and, on success, hands back how to print the answer on
// the writer given.
using Exchange =
    std::function<Error(Client&, Context&, const Request&, Writer& out, RenderStep* render)>;

// The service call and the renderer of a command over its own answer type.
template <typename Params, typename Answer>
Exchange Bind(Params (*params)(const Request&),
              Error (Client::*call)(Context&, const Params&, Answer*),
              Error (*render)(Writer&, const Answer&, const std::string& output)) {
  return [=](Client& client, Context& ctx, const Request& r, Writer& out, RenderStep* step) {
    auto answer = std::make_shared<Answer>();
    if (Error err = (client.*call)(ctx, params(r), answer.get())) return err;
    *step = [&out, answer, render](const std::string& output) {
      return render(out, *answer, output);
    };
    return Error();
  };
}

// One one-shot command, as data: its name (its texts are in the command
// catalog), options, argument rule, validation switches and service exchange.
struct CommandRecord {
  const char* name;
  std::vector<FlagRecord> flags;  // in the order of registration
  ArgsRule args;
  bool check_buckets = false;
  bool check_count = false;
  Exchange exchange;
};

bool IsJSON(const std::string& output) { return output == "json" || output == "json-pretty"; }

// The aggregate answers: JSON as the record, otherwise their CSV.
template <typename Answer, void (*kCSV)(Writer&, const Answer&)>
Error RenderAggregate(Writer& out, const Answer& answer, const std::string& output) {
  if (IsJSON(output)) return OutputJSON(out, answer, output == "json-pretty");
  kCSV(out, answer);
  return Error();
}

void NumericCSV(Writer& out, const NumericQueryResponse& r) {
  OutputNumericCSV(out, r.Values ? *r.Values : std::vector<double>());
}

// The values of the first result; later results are never printed as CSV.
void TimeseriesCSV(Writer& out, const TimeseriesQueryResponse& r) {
  if (!r.Results || r.Results->empty() || !r.Results->front().Values) {
    OutputNumericCSV(out, {});
    return;
  }
  OutputNumericCSV(out, *r.Results->front().Values);
}

void FacetCSV(Writer& out, const FacetQueryResponse& r) {
  OutputFacetCSV(out, r.Values ? *r.Values : std::vector<FacetValue>());
}

Error RenderPowerQuery(Writer& out, const PowerQueryAnswer& answer, const std::string& output) {
  if (!IsJSON(output)) {
    OutputPowerQueryCSV(out, answer);
    return Error();
  }
  return OutputStreamedJSON(
      out, [&](JSONWriter& w, const std::function<void()>& drain) { answer.WriteJSON(w, drain); },
      output == "json-pretty");
}

// The members every request shares.
template <typename Params>
Params TimeRange(const Request& r) {
  Params p;
  p.StartTime = r.o.start;
  p.EndTime = r.o.end;
  p.Priority = r.priority;
  return p;
}

PowerQueryParams PowerParams(const Request& r) {
  PowerQueryParams p = TimeRange<PowerQueryParams>(r);
  p.Query = r.filter;
  return p;
}

FacetQueryParams FacetParams(const Request& r) {
  FacetQueryParams p = TimeRange<FacetQueryParams>(r);
  p.Filter = r.filter;
  p.Field = r.field;
  p.MaxCount = r.o.count;
  return p;
}

// The numeric requests: a function of the matching events, per bucket.
template <typename Params>
Params NumericParams(const Request& r) {
  Params p = TimeRange<Params>(r);
  p.Filter = r.filter;
  p.Function = r.o.function;
  p.Buckets = r.o.buckets;
  return p;
}

TimeseriesQueryParams TimeseriesParams(const Request& r) {
  TimeseriesQueryParams p = NumericParams<TimeseriesQueryParams>(r);
  p.OnlyUseSummaries = r.o.only_use_summaries;
  p.NoCreateSummaries = r.o.no_create_summaries;
  return p;
}

const FlagRecord kFunction{"function", "Function to compute from matching events",
                           &Options::function};
const FlagRecord kStart{"start", "Start time for the query (required)", &Options::start};
const FlagRecord kEnd{"end", "End time for the query", &Options::end};
const FlagRecord kBuckets{.name = "buckets",
                          .usage = "Number of time buckets (1-5000)",
                          .number = &Options::buckets,
                          .number_default = 1};
const FlagRecord kOutput{"output", "Output format: csv|json|json-pretty", &Options::output, "csv"};

const std::vector<CommandRecord>& Records() {
  static const std::vector<CommandRecord> records = {
      {
          .name = "power-query",
          .flags = {kStart, kEnd, kOutput},
          .args = ArgsRule::Exactly(1),
          .exchange = Bind(PowerParams, &Client::FetchPowerQuery, RenderPowerQuery),
      },
      {
          .name = "numeric-query",
          .flags = {kFunction, kStart, kEnd, kBuckets, kOutput},
          .args = ArgsRule::AtMost(1),
          .check_buckets = true,
          .exchange = Bind(NumericParams<NumericQueryParams>, &Client::NumericQuery,
                           RenderAggregate<NumericQueryResponse, NumericCSV>),
      },
      {
          .name = "facet-query",
          .flags = {kStart, kEnd,
                    FlagRecord{.name = "count",
                               .usage = "Number of distinct values to return (1-1000)",
                               .number = &Options::count,
                               .number_default = 100},
                    kOutput},
          .args = ArgsRule::Exactly(2),
          .check_count = true,
          .exchange =
              Bind(FacetParams, &Client::FacetQuery, RenderAggregate<FacetQueryResponse, FacetCSV>),
      },
      {
          .name = "timeseries-query",
          .flags = {kFunction, kStart, kEnd, kBuckets, kOutput,
                    FlagRecord{.name = "only-use-summaries",
                               .usage = "Only query summaries, not the column store",
                               .on = &Options::only_use_summaries},
                    FlagRecord{.name = "no-create-summaries",
                               .usage = "Don't create summaries for this query",
                               .on = &Options::no_create_summaries}},
          .args = ArgsRule::AtMost(1),
          .check_buckets = true,
          .exchange = Bind(TimeseriesParams, &Client::TimeseriesQuery,
                           RenderAggregate<TimeseriesQueryResponse, TimeseriesCSV>),
      },
  };
  return records;
}

Error Run(RunContext& run, const Session& session, Options& o, Command& cmd,
          const std::vector<std::string>& args) {
  const CommandRecord& record = *o.record;
  const Request request{o, args.empty() ? "" : args[0], args.size() > 1 ? args[1] : "",
                        session.config.Priority};
  ValidationParams v = CommonChecks(o.start, o.end, o.output, request.priority, request.filter);
  v.Buckets = o.buckets;
  v.CheckBuckets = record.check_buckets;
  v.Count = o.count;
  v.CheckCount = record.check_count;
  if (Error err = ValidateQuery(v)) return err;
  // --start "" passes the parser's required-option check and the time check.
  if (Error err = ValidateRequiredField("start", o.start)) return err;

  RenderStep render;
  return RunOneShot(
      run, cmd, session, &o.output,
      [&](Client& client, Context& ctx) {
        return record.exchange(client, ctx, request, run.out(), &render);
      },
      [&](const std::string& output) { return render(output); });
}

std::unique_ptr<Command> NewCommand(const CommandRecord& record, RunContext& run,
                                    std::shared_ptr<const Session> session) {
  std::unique_ptr<Command> cmd = NewCommandFrom(QueryCommandText(record.name));
  Options& o = SetRunOn(cmd.get(), run, std::move(session), Run);
  o.record = &record;
  for (const FlagRecord& f : record.flags) {
    if (f.text != nullptr) {
      cmd->AddStringFlag(&(o.*f.text), f.name, "", f.text_default, f.usage);
    } else if (f.number != nullptr) {
      cmd->AddIntFlag(&(o.*f.number), f.name, "", f.number_default, f.usage);
    } else {
      cmd->AddBoolFlag(&(o.*f.on), f.name, "", false, f.usage);
    }
  }
  cmd->SetFlagValues("output", {"csv", "json", "json-pretty"});
  cmd->MarkFlagRequired("start");
  cmd->SetArgs(record.args);
  AddRefusedCursorFlag(cmd.get(), &o.cursor);
  return cmd;
}

}  // namespace

std::vector<std::unique_ptr<Command>> NewOneShotCommands(RunContext& run,
                                                         std::shared_ptr<const Session> session) {
  std::vector<std::unique_ptr<Command>> commands;
  for (const CommandRecord& record : Records()) {
    commands.push_back(NewCommand(record, run, session));
  }
  return commands;
}

}  // namespace sedgeway
