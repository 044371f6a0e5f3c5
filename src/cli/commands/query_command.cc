#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format/url.h"
#include "cli/commands/commands.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "cli/render/render_events.h"
#include "cli/render/render_pages.h"
#include "cli/run/cursor_file.h"
#include "cli/run/query_all.h"
#include "cli/run/query_parallel.h"
#include "cli/run/query_run.h"
#include "platform/log/logger.h"

namespace sedgeway {

namespace {

struct Options {
  std::string start, end, mode, columns, output, fields;
  int64_t count = 10;
  bool all = false;
  int64_t max_events = 0;
  int64_t parallel = 0;
  std::string cursor;
  std::string continue_token;
};

// The warning for --fields with an output that cannot show it.
void WarnIfFieldsIgnored(const Options& o, OutputFormat format) {
  if (o.fields.empty() || IsJSON(format)) return;
  Warn("--fields is only supported with json/json-pretty output, ignoring");
}

// --continue names where to start, as --cursor does: one of them at most, and
// a token to start from.
Error ValidateContinue(const Command& cmd, const Options& o) {
  if (!cmd.FlagChanged("continue")) return Error();
  if (cmd.FlagChanged("cursor")) {
    return NewUsageError(
        "--continue and --cursor both say where to start; give one of them, not both");
  }
  if (cmd.FlagChanged("parallel")) {
    return NewUsageError(
        "--continue and --parallel cannot be combined: a parallel run starts from its time "
        "range, and --cursor resumes it");
  }
  if (o.continue_token.empty()) {
    return NewUsageError("--continue needs the continuationToken of an earlier JSON answer");
  }
  return Error();
}

// The options of paging: --max-events and --cursor only with --all, at
// least one event, and a start for pages from the end (without one, the
// service follows the live log as it grows: the tail command's work).
Error ValidatePaging(const Command& cmd, const Options& o) {
  if (!o.all) {
    if (cmd.FlagChanged("max-events")) {
      return NewValidationError("--max-events is only supported with --all");
    }
    if (cmd.FlagChanged("cursor")) {
      return NewValidationError("--cursor is only supported with --all");
    }
    if (cmd.FlagChanged("parallel")) {
      return NewValidationError("--parallel is only supported with --all");
    }
    return Error();
  }
  if (cmd.FlagChanged("max-events") && o.max_events < 1) {
    return NewValidationError("max-events must be at least 1",
                              Error::Plain("provided max-events: " + std::to_string(o.max_events)));
  }
  if (cmd.FlagChanged("parallel")) {
    if (o.parallel < 1 || o.parallel > kMaxParallel) {
      return NewValidationError("parallel must be from 1 to " + std::to_string(kMaxParallel),
                                Error::Plain("provided parallel: " + std::to_string(o.parallel)));
    }
    if (o.mode == "tail") {
      return NewUsageError(
          "--parallel prints the range oldest first, slice after slice; --mode tail pages "
          "backward from the end: leave out one of them");
    }
    // Refused as --parallel without --all is: an option given without the
    // one it needs.
    if (o.start.empty()) {
      return NewValidationError("--parallel needs --start: it cuts the time range into slices");
    }
  }
  if (o.mode == "tail" && o.start.empty()) {
    return NewUsageError(
        "--all with --mode tail needs --start; to follow the live log, use sedgeway tail");
  }
  return Error();
}

// What ties a cursor file to this query: the values, as given, that decide
// which events come and in what order. The page size and --max-events are
// not among them: a run may go on with other ones.
// A run cut into slices keeps its place in other terms than one that is not
// (the number of slices running at once is not among them).
CursorIdentity CursorIdentityOf(const Session& session, const Options& o, const QueryParams& params,
                                bool parallel) {
  // Written as the client sends to it, without a final "/".
  std::string server = RedactURLPassword(session.config.Server);
  if (server.ends_with('/')) server.pop_back();
  CursorIdentity identity = {{"command", "query"},
                             {std::string(kCursorServerKey), std::move(server)},
                             {"filter", params.Filter},
                             {"start", o.start},
                             {"end", o.end},
                             {"mode", o.mode},
                             {"columns", o.columns}};
  if (parallel) identity.emplace_back("parallel", "yes");
  return identity;
}

Error RunQuery(RunContext& run, const Session& session, Options& o, Command& cmd,
               const std::vector<std::string>& args) {
  QueryParams params;
  params.Filter = args.empty() ? "" : args[0];
  params.StartTime = o.start;
  params.EndTime = o.end;
  params.MaxCount = o.count;
  params.PageMode = o.mode;
  params.Columns = o.columns;
  params.Priority = session.config.Priority;
  params.ContinuationToken = o.continue_token;

  ValidationParams v = CommonChecks(cmd, o.start, o.end, o.output, params.Priority, params.Filter);
  v.Count = o.count;
  v.CheckCount = true;
  v.Mode = o.mode;
  v.Columns = o.columns;
  if (Error err = ValidateQuery(v)) return err;
  if (!o.fields.empty()) {
    if (Error err = ValidateFields(o.fields)) return err;
  }
  if (Error err = ValidateContinue(cmd, o)) return err;
  if (Error err = ValidatePaging(cmd, o)) return err;

  auto warn = [&o, &cmd](const std::string& output) {
    WarnIfFieldsIgnored(o, PrintedAs(cmd.Name(), output));
  };
  if (o.all) {
    const bool parallel = cmd.FlagChanged("parallel");
    CursorFile cursor;
    const bool has_cursor = cmd.FlagChanged("cursor");
    if (has_cursor) {
      // Read before anything is sent: a bad file stops the run here.
      if (Error err =
              CursorFile::Open(o.cursor, CursorIdentityOf(session, o, params, parallel), &cursor)) {
        return err;
      }
      if (cursor.finished()) {
        LogInfo("cursor file " + o.cursor +
                ": an earlier run exported the whole range; nothing more to fetch");
        return Error();
      }
    }
    PagedQuery paged;
    paged.columns = o.columns;
    paged.fields = o.fields;
    paged.max_events = o.max_events;
    paged.before_print = warn;
    if (has_cursor) paged.cursor = &cursor;
    // A run in slices reads its place from the cursor itself.
    if (has_cursor && !parallel) params.ContinuationToken = cursor.token();
    paged.params = params;
    if (parallel) {
      return RunParallelQuery(run, cmd, session, &o.output, paged, static_cast<int>(o.parallel));
    }
    return RunPagedQuery(run, cmd, session, &o.output, paged);
  }
  QueryAnswer response;
  return RunOneShot(
      run, cmd, session, &o.output,
      [&](Client& client, Context& ctx) { return client.FetchQuery(ctx, params, &response); },
      [&](OutputFormat format) {
        WarnIfFieldsIgnored(o, format);
        return OutputQueryAnswer(run.out(), response, format, o.columns, o.fields);
      });
}

}  // namespace

std::unique_ptr<Command> NewQueryCommand(RunContext& run, std::shared_ptr<const Session> session) {
  std::unique_ptr<Command> cmd = NewCommandFrom(QueryCommandText("query"));
  Options& o = SetRunOn(cmd.get(), run, std::move(session), RunQuery);
  AddOptions(*cmd, CommandOptions("query"),
             {{"start", &o.start},
              {"end", &o.end},
              {"count", &o.count},
              {"mode", &o.mode},
              {"columns", &o.columns},
              {"output", FormatTarget{&o.output}},
              {"fields", &o.fields},
              {"all", &o.all},
              {"max-events", &o.max_events},
              {"parallel", &o.parallel},
              {"cursor", &o.cursor},
              {"continue", &o.continue_token}},
             /*persistent=*/false);
  cmd->SetArgs(ArgsRule::AtMost(1));
  return cmd;
}

}  // namespace sedgeway
