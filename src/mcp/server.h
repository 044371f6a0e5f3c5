#ifndef SEDGEWAY_MCP_SERVER_H_
#define SEDGEWAY_MCP_SERVER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors/error.h"
#include "mcp/result_budget.h"
#include "mcp/tools.h"
#include "platform/context/context.h"
#include "platform/io/output.h"

namespace sedgeway {

// The protocol versions the server speaks, oldest first.
inline constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-11-25"};

// Runs a tool's command line (see ToolCommandLine) under `ctx`, the command's
// standard output going to `out`, and returns the command's error. Called on
// the server's worker threads, several at once.
using ToolRunner =
    std::function<Error(const std::vector<std::string>& argv, Context& ctx, Writer& out)>;

// The most bytes of the JSON-RPC message that answers a tool call, as it is
// written (the line feed after it aside). It carries the record twice, as the
// text block (a JSON string, with its escapes) and as structuredContent, so a
// record must stay under half of it. Past it, the call fails with a
// RESOURCE_ERROR that asks for fewer events.
inline constexpr size_t kMaxToolResultBytes = 32 << 20;

// The memory the records of the calls running together may take at once
// (see ResultBudget): four records near the cap. The answers go out one
// after another on the one output anyway, so the calls past that lose little
// by waiting. Each record takes its first kFreeRecordBytes without counting,
// so that small answers never wait behind large ones.
inline constexpr size_t kToolRecordBudgetBytes = 64 << 20;
inline constexpr size_t kFreeRecordBytes = 1 << 20;

// What a server allows.
struct ServerLimits {
  static constexpr size_t kMaxRunning = 16;
  size_t max_running = kMaxRunning;                     // calls at once; the others wait
  size_t max_result_bytes = kMaxToolResultBytes;        // one tool call's answer as written
  size_t record_budget_bytes = kToolRecordBudgetBytes;  // the records of all calls
};

// Starts a thread running `body`; throws std::system_error when the system
// has none to give (std::thread's own constructor, unless a test says
// otherwise).
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// A document the server offers to read whole.
struct Resource {
  std::string uri;  // "sedgeway://context"
  std::string name;
  std::string title;
  std::string description;
  std::string mime_type;
  std::string text;
};

// A Model Context Protocol server over JSON-RPC 2.0, one message per line:
// HandleLine takes each line that arrives, and every answer is written to
// `out` as one line, whole, and flushed. Tool calls run on a pool of at most
// `limits.max_running` worker threads, started as calls need them and kept
// until the server ends; the calls beyond that wait in the order they came.
// A call's record is held whole until its answer is written, within the
// budget of `limits.record_budget_bytes` for all records. A call's
// answer goes out when it ends, matched by id, in any order. A call is known
// by an object of its own, never by its id alone: a cancelled call frees its
// id at once, and its end touches nothing of a later call under that id.
class Server {
 public:
  Server(std::vector<Tool> tools, std::vector<Resource> resources, ToolRunner runner, Writer& out,
         ServerLimits limits = {}, ThreadStarter start_thread = nullptr);
  ~Server();  // cancels what still runs and waits for it
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void HandleLine(std::string_view line);
  // Answers a line that was not read (too long) with an Invalid Request error.
  void RejectLine(const std::string& reason);
  // Waits until every call has answered (or been cancelled).
  void Wait();
  // Cancels every call in flight or waiting (none of them answers) and waits
  // for them.
  void CancelAll();

 private:
  struct Call;
  void HandleMessage(const std::string& id, bool has_id, const std::string& method,
                     simdjson::dom::element params);
  void StartCall(const std::string& id, simdjson::dom::element params);
  // With calls_mu_ held: makes sure a worker will take the call just queued.
  // False when no worker runs and none can be started.
  bool EnsureWorkerLocked(std::string* why);
  void Worker();
  void RunCall(const std::shared_ptr<Call>& call);
  void ReadResource(const std::string& id, simdjson::dom::element params);
  void Cancel(const std::string& id);
  void Send(const std::string& message);
  void SendResult(const std::string& id, const std::string& result);
  void SendError(const std::string& id, int code, const std::string& message);
  // Answers a tool call that failed before it ran.
  void SendToolError(const std::string& id, const Error& err);

  std::vector<Tool> tools_;
  std::vector<Resource> resources_;
  ToolRunner runner_;
  Writer& out_;
  std::mutex out_mu_;
  simdjson::dom::parser parser_;
  // A request without parameters reads as one with an empty object.
  simdjson::dom::parser empty_parser_;
  simdjson::dom::element empty_params_;
  size_t max_running_;
  size_t max_result_bytes_;
  ResultBudget budget_;
  ThreadStarter start_thread_;
  // Lock order: calls_mu_ before out_mu_, so that deciding whether a call
  // answers and sending its answer are one step against a cancellation.
  std::mutex calls_mu_;
  std::condition_variable work_cv_;                    // a call queued, or stopping
  std::condition_variable idle_cv_;                    // nothing queued, nothing running
  std::map<std::string, std::shared_ptr<Call>> live_;  // queued or running, by id (JSON text)
  std::deque<std::shared_ptr<Call>> queue_;            // waiting for a worker, oldest first
  std::vector<std::thread> workers_;
  size_t idle_workers_ = 0;  // workers waiting for a call
  size_t running_ = 0;       // calls a worker has taken and not finished
  bool stopping_ = false;
};

// The JSON error object of `err` as `--error-format json` prints it (without
// the line feed), with the suggestion worded for an agent: the kinds' own
// suggestions speak of options and keys of a person's command line.
std::string ErrorRecord(const Error& err);
// `line` with every JSON number that no 64-bit integer or double can hold
// (outside strings) written as 1e300 or -1e300, so that the message still
// parses and the argument holding it can be named; nullopt when there is
// none.
std::optional<std::string> TameHugeNumbers(std::string_view line);

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_SERVER_H_
