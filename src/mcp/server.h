#ifndef SEDGEWAY_MCP_SERVER_H_
#define SEDGEWAY_MCP_SERVER_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "mcp/tools.h"
#include "platform/context/context.h"
#include "platform/io/output.h"

namespace sedgeway {

// The protocol versions the server speaks, oldest first.
inline constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-11-25"};

// Runs a tool's command line (see ToolCommandLine) under `ctx` and leaves
// what the command printed on standard output in *record, or returns its
// error. Called on a thread of its own, several at once.
using ToolRunner =
    std::function<Error(const std::vector<std::string>& argv, Context& ctx, std::string* record)>;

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
// `out` as one line, whole, and flushed. Each tool call runs on a thread of
// its own; its answer goes out when it ends, matched by id, in any order.
class Server {
 public:
  Server(std::vector<Tool> tools, std::vector<Resource> resources, ToolRunner runner, Writer& out);
  ~Server();  // cancels what still runs and waits for it
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void HandleLine(std::string_view line);
  // Answers a line that was not read (too long) with an Invalid Request error.
  void RejectLine(const std::string& reason);
  // Waits until every call has answered.
  void Wait();
  // Cancels every call in flight (none of them answers) and waits for them.
  void CancelAll();

 private:
  struct Call;
  void HandleMessage(const std::string& id, bool has_id, const std::string& method,
                     simdjson::dom::element params);
  void StartCall(const std::string& id, simdjson::dom::element params);
  void ReadResource(const std::string& id, simdjson::dom::element params);
  void Cancel(const std::string& id);
  void Send(const std::string& message);
  void SendResult(const std::string& id, const std::string& result);
  void SendError(const std::string& id, int code, const std::string& message);
  void JoinFinished(bool all);

  std::vector<Tool> tools_;
  std::vector<Resource> resources_;
  ToolRunner runner_;
  Writer& out_;
  std::mutex out_mu_;
  simdjson::dom::parser parser_;
  // A request without parameters reads as one with an empty object.
  simdjson::dom::parser empty_parser_;
  simdjson::dom::element empty_params_;
  std::mutex calls_mu_;
  std::map<std::string, std::shared_ptr<Call>> running_;  // by id (JSON text)
  std::vector<std::shared_ptr<Call>> calls_;              // not yet joined
};

// The JSON text of a tool result: structuredContent `record` (a JSON
// object) and one text block holding it; isError as told.
std::string ToolResult(std::string_view record, bool is_error);
// The JSON error object of `err` as `--error-format json` prints it (without
// the line feed).
std::string ErrorRecord(const Error& err);

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_SERVER_H_
