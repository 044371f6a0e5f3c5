/*
 * Sets up what one command run needs as it goes and releases it at the end. Every command context
 * hangs on the run's `stop` through a callback, so cancelling `stop` cancels them too, with the
 * same reason. Failed writes are noted under a lock and become an Error only when the command
 * asks.
 */
#include "cli/run/run_context.h"

#include "cli/run/query_run.h"

namespace sedgeway {

std::unique_ptr<Client> NewServiceClient(const Config& config, const Environment& env,
                                         const Clock& clock) {
  return Client::New(config.Token, config.Server, config.Verbose, env, clock);
}

RunContext::RunContext(RunParts parts) : parts_(std::move(parts)) {}

RunContext::~RunContext() {
  StopPager();
  // `stop` outlives the run: a callback left on it would reach a freed context through its raw
  // pointer.
  for (auto& [context, handle] : contexts_) parts_.stop.RemoveOnCancel(handle);
}

std::unique_ptr<Client> RunContext::NewClient(const Config& config) const {
  return parts_.new_client(config, parts_.env, parts_.clock);
}

std::shared_ptr<Context> RunContext::NewCommandContext(
    std::optional<std::chrono::nanoseconds> timeout) {
  if (parts_.watch_signals && !watching_) {
    // The watcher keeps a pointer to `stop`, which outlives the process's run.
    StartInterruptWatcher(&parts_.stop);
    watching_ = true;
  }
  const std::optional<SteadyTime> deadline = timeout ? DeadlineAfter(*timeout) : std::nullopt;
  std::shared_ptr<Context> context =
      deadline ? std::make_shared<Context>(*deadline) : std::make_shared<Context>();
  // The run holds the context until the callback that reaches it is gone.
  Context& stop = parts_.stop;
  const int handle = stop.OnCancel([raw = context.get(), &stop] { raw->Cancel(stop.Err()); });
  contexts_.emplace_back(context, handle);
  return context;
}

void RunContext::StartPager() {
  pager_ = sedgeway::StartPager(parts_.env, parts_.terminal, parts_.out);
}

void RunContext::StopPager() {
  // The stopped pager object is kept, so PagerStarted stays true and the destructor calls Stop on
  // it again.
  if (pager_) pager_->Stop();
}

ProgressLine& RunContext::StartProgress(bool verbose) {
  // Decided once, here: a pager started later does not turn this line off.
  const bool enabled = parts_.terminal.StderrReachesTerminal() && !PagerStarted() && !verbose;
  progress_.emplace(parts_.err, enabled, enabled && parts_.terminal.StdoutAndStderrShareTerminal());
  return *progress_;
}

void RunContext::ClearProgress() {
  if (progress_) progress_->Clear();
}

void RunContext::NoteOutputFailed(const std::string& reason) {
  std::lock_guard<std::mutex> lock(output_mu_);
  // The first reason stays; later failures do not replace it.
  if (!output_failure_) output_failure_ = reason;
}

Error RunContext::OutputError() const {
  // Tested first: a run both interrupted and unable to write ends by the signal.
  if (output_cut_.load()) return Error::Signal(parts_.stop.Err().CancelSignal());
  return OutputFailure();
}

Error RunContext::OutputFailure() const {
  std::lock_guard<std::mutex> lock(output_mu_);
  if (!output_failure_) return Error();
  // The kind's own suggestion (programs competing for resources) does not
  // fit a full disk.
  return SedgewayError(
      std::string(kResourceError), "cannot write standard output: " + *output_failure_,
      "Make room where standard output goes (or check the device), then run again", Error(), 1);
}

}  // namespace sedgeway
