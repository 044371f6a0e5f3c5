// The commands that read one aggregate answer, described as data: one record
// per command drives the one factory and the one run operation below.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "cli/render/chart.h"
#include "cli/render/display.h"
#include "cli/render/json_output.h"
#include "cli/render/render_aggregate.h"
#include "cli/render/table.h"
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

// What a run hands to the service call: the options and the positional words.
struct Request {
  const Options& o;
  std::string filter;  // the first word (the query of power-query)
  std::string field;   // the second word (facet-query)
  std::string priority;
};

// What a renderer is told besides the answer: the format the command prints
// (after the output rule), and for the drawn formats the display and the
// query's time range, when it can be placed.
struct Drawing {
  OutputFormat format;
  Display display;
  std::optional<TimeRange> range;
};
using DrawStep = std::function<Error(const Drawing&)>;

// Calls the service and, on success, hands back how to print the answer on
// the writer given.
using Exchange =
    std::function<Error(Client&, Context&, const Request&, Writer& out, DrawStep* render)>;

// The service call and the renderer of a command over its own answer type.
template <typename Params, typename Answer>
Exchange Bind(Params (*params)(const Request&),
              Error (Client::*call)(Context&, const Params&, Answer*),
              Error (*render)(Writer&, const Answer&, const Drawing&)) {
  return [=](Client& client, Context& ctx, const Request& r, Writer& out, DrawStep* step) {
    auto answer = std::make_shared<Answer>();
    if (Error err = (client.*call)(ctx, params(r), answer.get())) return err;
    *step = [&out, answer, render](const Drawing& drawing) {
      return render(out, *answer, drawing);
    };
    return Error();
  };
}

// One one-shot command, as data: its name (its texts are in the command
// catalog, its options in the option table, its output formats in the
// output table), argument rule, validation switches and service exchange.
struct CommandRecord {
  const char* name;
  ArgsRule args;
  bool check_buckets = false;
  bool check_count = false;
  Exchange exchange;
};

// The aggregate answers: JSON as the record, the drawn formats, otherwise
// their CSV.
template <typename Answer, void (*kOther)(Writer&, const Answer&, const Drawing&)>
Error RenderAggregate(Writer& out, const Answer& answer, const Drawing& drawing) {
  if (IsJSON(drawing.format)) {
    return OutputJSON(out, answer, drawing.format == OutputFormat::kJSONPretty);
  }
  kOther(out, answer, drawing);
  return Error();
}

// The series that --output chart draws: the numeric values, or the first
// result's, as CSV prints them.
void RenderSeries(Writer& out, const std::optional<std::vector<double>>& values,
                  const std::vector<size_t>& nulls, const Drawing& drawing) {
  if (drawing.format != OutputFormat::kChart) {
    OutputNumericCSV(out, values ? *values : std::vector<double>());
    return;
  }
  OutputSeriesChart(out, {values ? *values : std::vector<double>(), nulls, drawing.range},
                    drawing.display);
}

void NumericOther(Writer& out, const NumericQueryResponse& r, const Drawing& drawing) {
  RenderSeries(out, r.Values, r.Nulls, drawing);
}

// The values of the first result; later results are never printed as CSV.
void TimeseriesOther(Writer& out, const TimeseriesQueryResponse& r, const Drawing& drawing) {
  if (!r.Results || r.Results->empty()) {
    RenderSeries(out, std::nullopt, {}, drawing);
    return;
  }
  RenderSeries(out, r.Results->front().Values, r.Results->front().Nulls, drawing);
}

void FacetOther(Writer& out, const FacetQueryResponse& r, const Drawing& drawing) {
  const std::vector<FacetValue> none;
  const std::vector<FacetValue>& values = r.Values ? *r.Values : none;
  if (drawing.format == OutputFormat::kChart) {
    OutputFacetChart(out, values, drawing.display);
  } else if (drawing.format == OutputFormat::kTable) {
    OutputFacetTable(out, values, drawing.display);
  } else {
    OutputFacetCSV(out, values);
  }
}

Error RenderPowerQuery(Writer& out, const PowerQueryAnswer& answer, const Drawing& drawing) {
  if (drawing.format == OutputFormat::kTable) {
    OutputPowerQueryTable(out, answer, drawing.display);
    return Error();
  }
  if (!IsJSON(drawing.format)) {
    OutputPowerQueryCSV(out, answer);
    return Error();
  }
  return OutputStreamedJSON(
      out, [&](JSONWriter& w, const std::function<void()>& drain) { answer.WriteJSON(w, drain); },
      drawing.format == OutputFormat::kJSONPretty);
}

// The query's time range as the service places it (ResolveRange: without
// --end, the day after the start at most), against the run's clock in whole
// seconds (the service's own now differs by more than a millisecond, so
// relative times read no finer); none when either end cannot be placed or
// the range is empty.
std::optional<TimeRange> RangeOf(const Options& o, const Clock& clock) {
  const int64_t now_ms =
      std::chrono::duration_cast<std::chrono::seconds>(clock.Now().time_since_epoch()).count() *
      1000;
  TimeRange range;
  if (ResolveRange(o.start, o.end, now_ms, &range.start_ms, &range.end_ms) ||
      range.end_ms <= range.start_ms) {
    return std::nullopt;
  }
  return range;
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

const std::vector<CommandRecord>& Records() {
  static const std::vector<CommandRecord> records = {
      {
          .name = "power-query",
          .args = ArgsRule::Exactly(1),
          .exchange = Bind(PowerParams, &Client::FetchPowerQuery, RenderPowerQuery),
      },
      {
          .name = "numeric-query",
          .args = ArgsRule::AtMost(1),
          .check_buckets = true,
          .exchange = Bind(NumericParams<NumericQueryParams>, &Client::NumericQuery,
                           RenderAggregate<NumericQueryResponse, NumericOther>),
      },
      {
          .name = "facet-query",
          .args = ArgsRule::Exactly(2),
          .check_count = true,
          .exchange = Bind(FacetParams, &Client::FacetQuery,
                           RenderAggregate<FacetQueryResponse, FacetOther>),
      },
      {
          .name = "timeseries-query",
          .args = ArgsRule::AtMost(1),
          .check_buckets = true,
          .exchange = Bind(TimeseriesParams, &Client::TimeseriesQuery,
                           RenderAggregate<TimeseriesQueryResponse, TimeseriesOther>),
      },
  };
  return records;
}

Error Run(RunContext& run, const Session& session, Options& o, Command& cmd,
          const std::vector<std::string>& args) {
  const CommandRecord& record = *o.record;
  const Request request{o, args.empty() ? "" : args[0], args.size() > 1 ? args[1] : "",
                        session.config.Priority};
  ValidationParams v =
      CommonChecks(cmd, o.start, o.end, o.output, request.priority, request.filter);
  v.Buckets = o.buckets;
  v.CheckBuckets = record.check_buckets;
  v.Count = o.count;
  v.CheckCount = record.check_count;
  if (Error err = ValidateQuery(v)) return err;
  // --start "" passes the parser's required-option check and the time check.
  if (Error err = ValidateRequiredField("start", o.start)) return err;

  DrawStep render;
  return RunOneShot(
      run, cmd, session, &o.output,
      [&](Client& client, Context& ctx) {
        return record.exchange(client, ctx, request, run.out(), &render);
      },
      [&](OutputFormat format) {
        return render({format, DisplayFor(run.env(), run.terminal()), RangeOf(o, run.clock())});
      });
}

std::unique_ptr<Command> NewCommand(const CommandRecord& record, RunContext& run,
                                    std::shared_ptr<const Session> session) {
  std::unique_ptr<Command> cmd = NewCommandFrom(QueryCommandText(record.name));
  Options& o = SetRunOn(cmd.get(), run, std::move(session), Run);
  o.record = &record;
  AddOptions(*cmd, CommandOptions(record.name),
             {{"function", &o.function},
              {"start", &o.start},
              {"end", &o.end},
              {"buckets", &o.buckets},
              {"count", &o.count},
              {"output", FormatTarget{&o.output}},
              {"only-use-summaries", &o.only_use_summaries},
              {"no-create-summaries", &o.no_create_summaries},
              {"cursor", &o.cursor}},
             /*persistent=*/false);
  cmd->SetArgs(record.args);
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
