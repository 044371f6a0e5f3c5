#ifndef SEDGEWAY_CLI_RUN_RUN_CONTEXT_TEST_SUPPORT_H_
#define SEDGEWAY_CLI_RUN_RUN_CONTEXT_TEST_SUPPORT_H_

// A run over fakes, for running commands in-process: its output and error
// collected, no terminal unless the test says so, no settings of the machine
// running the tests, waits that pass at once, and clients that answer with
// the scripted replies and note every request.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cli/run/run_context.h"
#include "platform/context/context.h"
#include "platform/io/fake_terminal.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"
#include "services/client/fake_clock.h"
#include "services/client/fake_http_client.h"

namespace sedgeway {

class TestRun {
 public:
  TestRun()
      : run_(RunParts{.out = out,
                      .err = err,
                      .terminal = terminal,
                      .env = env,
                      .clock = clock,
                      .new_client =
                          [this](const Config& config, const Environment&, const Clock& run_clock) {
                            return NewFakeClient(config, run_clock);
                          },
                      .stop = stop}) {}
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  RunContext& run() { return run_; }

  StringWriter out, err;
  FakeTerminal terminal;
  FakeEnvironment env;
  FakeClock clock;
  // Cancelling it stops the run as an interrupt does the program's
  // (Error::CanceledBySignal).
  Context stop;
  // Served in order, to every client the run builds.
  std::vector<FakeReply> replies;
  std::vector<HTTPRequest> requests;
  // Called with each request as it is sent, after it is noted.
  std::function<void(const HTTPRequest&)> on_request;

 private:
  std::unique_ptr<Client> NewFakeClient(const Config& config, const Clock& clock) {
    auto fake = std::make_unique<FakeHTTPClient>();
    for (const FakeReply& reply : replies) fake->Push(reply);
    fake->set_on_do([this](const HTTPRequest& request) {
      requests.push_back(request);
      if (on_request) on_request(request);
    });
    return Client::NewWithHTTPClient(config.Token, config.Server, config.Verbose, clock,
                                     std::move(fake));
  }

  RunContext run_;  // last: built from the members above
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_RUN_CONTEXT_TEST_SUPPORT_H_
