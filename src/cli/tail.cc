#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/cursor_file.h"
#include "cli/exit.h"
#include "cli/output.h"
#include "cli/query_run.h"
#include "cli/render_events.h"
#include "cli/root.h"
#include "client/event_stream.h"
#include "config/config.h"

namespace sedgeway {

namespace {

struct TailOptions {
  int64_t lines = 10;
  std::string output;
  std::string cursor;
};

TailOptions& Options() {
  static TailOptions options;
  return options;
}

using TailRenderer = void (*)(const LogEvent&);

TailRenderer SelectRenderer(const std::string& output) {
  if (output == "json") return OutputTailJSON;
  if (output == "compact") return OutputTailCompact;
  if (output == "multiline") return OutputTailMultiLine;
  if (output == "singleline") return OutputTailSingleLine;
  // "messageonly", and the other names validation lets through.
  return OutputTailMessageOnly;
}

// Ends the tail quietly once the reader of standard output has gone away,
// even while no event arrives that would fail to be written: a follow that
// nobody reads must not keep polling. Without a pager (`sedgeway tail | head
// -3`) the process dies of SIGPIPE like any standard tool; with a pager the
// user has left it, which ends the tail like an interrupt (status 0).
class OutputWatcher {
 public:
  explicit OutputWatcher(Context* ctx) : ctx_(ctx), thread_([this] { Run(); }) {}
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
      // No events asked for: a pipe reports POLLERR once its reader has
      // closed, a terminal POLLHUP once it hangs up; files never report.
      pollfd fd{STDOUT_FILENO, 0, 0};
      const int n = poll(&fd, 1, kPollMillis);
      if (n <= 0) continue;
      if (fd.revents & POLLNVAL) return;
      if (fd.revents & (POLLERR | POLLHUP)) {
        if (!PagerStarted()) ExitOnBrokenPipe();
        ctx_->Cancel();
        return;
      }
    }
  }

  Context* ctx_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void RunTail(Command& cmd, const std::vector<std::string>& args) {
  TailOptions& o = Options();
  const std::string filter = args.empty() ? "" : args[0];

  ValidationParams v;
  v.Output = o.output;
  v.Priority = ResolvedPriority();
  v.Filter = filter;
  v.Lines = o.lines;
  v.CheckLines = true;
  ValidateOrExit(v);

  TailParams params;
  params.Filter = filter;
  params.Lines = o.lines;
  params.Priority = ResolvedPriority();
  CursorFile cursor;
  const bool keep_place = cmd.FlagChanged("cursor");
  if (keep_place) {
    // Read before anything is sent: a bad file stops the run here.
    ExitOnError(CursorFile::Open(o.cursor, &cursor));
    params.ContinuationToken = cursor.token();
  }

  std::unique_ptr<Client> client = ResolvedConfig().GetClient();
  // No deadline: --timeout does not stop a tail; the interrupt does.
  Context& ctx = StartCommandContext(std::nullopt);
  // Decided before the first event, so that a failure of the worker is
  // printed in the final error format.
  ApplyOutputDefault(cmd, &o.output);
  const TailRenderer render = SelectRenderer(o.output);

  EventStream stream;
  Error tail_err;
  // Checkpoints come after every answer, once its events are printed (each
  // renderer writes its event out at once).
  EventStream::CheckpointFunc save_place;
  if (keep_place) {
    save_place = [&cursor](const std::string& token) {
      Stdout().Flush();
      if (Error err = cursor.Save(token)) HandleErrorAndExit(err);
    };
  }
  std::thread worker([&] { tail_err = client->Tail(ctx, params, stream); });
  {
    OutputWatcher watcher(&ctx);
    while (std::optional<LogEvent> event = stream.Receive(save_place)) render(*event);
  }
  // The stream closes only when Tail returns; wait for the worker's verdict
  // so that a failure is never lost.
  worker.join();
  // After an interrupt, whatever Tail returned is the cancellation itself.
  if (ctx.Done()) return;
  ExitOnError(tail_err);
  ctx.Cancel();
}

}  // namespace

std::unique_ptr<Command> NewTailCommand() {
  auto cmd = std::make_unique<Command>(
      "tail [filter]", "Provide a live 'tail' of a log",
      "Tail is similar to the query command, except it runs continually, printing query results "
      "to stdout.\n"
      "It provides a live tail of log records matching the specified filter.");
  TailOptions& o = Options();
  cmd->AddIntFlag(&o.lines, "lines", "n", 10, "Output the previous K lines when starting the tail");
  cmd->AddStringFlag(&o.output, "output", "", "messageonly",
                     "Output format: multiline|singleline|compact|messageonly|json");
  cmd->AddStringFlag(&o.cursor, "cursor", "", "",
                     "File that keeps the continuation token, to resume where the last run "
                     "stopped");
  cmd->SetFlagValues("output", {"multiline", "singleline", "compact", "messageonly", "json"});
  cmd->SetArgs(ArgsRule::AtMost(1));
  cmd->SetRun(RunTail);
  return cmd;
}

}  // namespace sedgeway
