#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/format/url.h"
#include "cli/commands/commands.h"
#include "cli/commands/root.h"
#include "cli/docs/command_text.h"
#include "cli/docs/options.h"
#include "cli/render/json_output.h"
#include "cli/render/render_events.h"
#include "cli/run/cursor_file.h"
#include "cli/run/query_run.h"
#include "platform/context/signals.h"
#include "platform/io/hangup.h"
#include "services/client/event_stream.h"

namespace sedgeway {

namespace {

struct Options {
  int64_t lines = 10;
  std::string output;
  std::string cursor;
};

// Ends the tail quietly once the reader of standard output has gone away,
// even while no event arrives that would fail to be written: a follow that
// nobody reads must not keep polling. Without a pager (`sedgeway tail | head
// -3`) *reader_gone is set, and the run ends by SIGPIPE like any standard
// tool; with a pager the user has left it, which ends the tail like an
// interrupt (status 0).
class OutputWatcher {
 public:
  OutputWatcher(const RunContext& run, Context* ctx, std::atomic<bool>* reader_gone)
      : run_(run), ctx_(ctx), reader_gone_(reader_gone), thread_([this] { Run(); }) {}
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;
  ~OutputWatcher() {
    stop_.store(true);
    thread_.join();
  }

 private:
  static constexpr int kPollMillis = 200;

  void Run() {
    while (!stop_.load()) {
      const StdoutReader reader = WaitForStdoutHangup(kPollMillis);
      if (reader == StdoutReader::kUnknown) return;
      if (reader == StdoutReader::kGone) {
        if (!run_.PagerStarted()) reader_gone_->store(true);
        ctx_->Cancel();
        return;
      }
    }
  }

  const RunContext& run_;
  Context* ctx_;
  std::atomic<bool>* reader_gone_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Error RunTail(RunContext& run, const Session& session, Options& o, Command& cmd,
              const std::vector<std::string>& args) {
  TailParams params;
  params.Filter = args.empty() ? "" : args[0];
  params.Lines = o.lines;
  params.Priority = session.config.Priority;

  ValidationParams v = CommonChecks(cmd, "", "", o.output, params.Priority, params.Filter);
  v.Lines = o.lines;
  v.CheckLines = true;
  if (Error err = ValidateQuery(v)) return err;

  CursorFile cursor;
  const bool keep_place = cmd.FlagChanged("cursor");
  if (keep_place) {
    // Read before anything is sent: a bad file stops the run here.
    // Tied to the filter and the server: --lines only shapes the first
    // request, which a resumed tail skips.
    const CursorIdentity identity = {{"command", "tail"},
                                     {"server", RedactURLPassword(session.config.Server)},
                                     {"filter", params.Filter}};
    if (Error err = CursorFile::Open(o.cursor, identity, &cursor)) return err;
    params.ContinuationToken = cursor.token();
    // An answer whose token cannot be kept ends the tail before its events
    // are printed.
    params.CheckToken = CursorFile::CheckToken;
  }

  std::unique_ptr<Client> client = run.NewClient(session.config);
  // No deadline: --timeout does not stop a tail; the interrupt does.
  const std::shared_ptr<Context> context = run.NewCommandContext(std::nullopt);
  Context& ctx = *context;
  // Decided before the first event, so that a failure of the worker is
  // printed in the final error format.
  ApplyOutputDefault(run, cmd, &o.output);
  const TailPrinter render = TailPrinterFor(PrintedAs(cmd.Name(), o.output));

  EventStream stream;
  Error tail_err;
  // Output that cannot be written, or a cursor file that cannot be, stops
  // the run: nothing more is printed that would be lost, or that the next
  // run would print again.
  Error stop_err;
  auto stop = [&](const Error& err) {
    stop_err = err;
    ctx.Cancel();
  };
  // Checkpoints come after every answer, once its events are printed (each
  // renderer writes its event out at once). The place never passes output
  // that did not reach standard output, nor output an interrupt dropped.
  EventStream::CheckpointFunc save_place;
  if (keep_place) {
    save_place = [&](const std::string& token) {
      if (stop_err) return;
      run.out().Flush();
      if (Error err = run.OutputError()) {
        if (!err.EndedBySignal()) stop(err);
        return;
      }
      if (Error err = cursor.Save(token)) stop(err);
    };
  }
  std::atomic<bool> reader_gone{false};
  std::thread worker([&] { tail_err = client->Tail(ctx, params, stream); });
  {
    OutputWatcher watcher(run, &ctx, &reader_gone);
    // The worker hands over every event it has until the stream closes;
    // once the run is ending they are taken without being printed.
    while (std::optional<LogEvent> event = stream.Receive(save_place)) {
      if (stop_err || reader_gone.load()) continue;
      render(run.out(), *event);
      if (Error err = run.OutputFailure()) stop(err);
    }
  }
  // The stream closes only when Tail returns; wait for the worker's verdict
  // so that a failure is never lost.
  worker.join();
  if (stop_err) return stop_err;
  if (reader_gone.load()) return Error::Signal(kSignalBrokenPipe);
  // After an interrupt, whatever Tail returned is the cancellation itself.
  if (ctx.Done()) return Error();
  ctx.Cancel();
  return tail_err;
}

}  // namespace

std::unique_ptr<Command> NewTailCommand(RunContext& run, std::shared_ptr<const Session> session) {
  std::unique_ptr<Command> cmd = NewCommandFrom(QueryCommandText("tail"));
  Options& o = SetRunOn(cmd.get(), run, std::move(session), RunTail);
  AddOptions(*cmd, CommandOptions("tail"),
             {{"lines", &o.lines}, {"output", FormatTarget{&o.output}}, {"cursor", &o.cursor}},
             /*persistent=*/false);
  cmd->SetArgs(ArgsRule::AtMost(1));
  return cmd;
}

}  // namespace sedgeway
