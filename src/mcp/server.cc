#include "mcp/server.h"

#include <atomic>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <utility>

#include "app/version.h"
#include "platform/format/text.h"
#include "platform/json/writer.h"

namespace sedgeway {

namespace {

// JSON-RPC error codes.
constexpr int kJSONParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kResourceNotFound = -32002;

constexpr const char kInstructions[] =
    "Read-only access to a Scalyr / DataSet log service. Each tool runs one query and answers "
    "with the JSON record the command line prints with --output json; a failure is a result "
    "with isError and the program's JSON error object (type, message, suggestion, exit_code). "
    "Times take relative forms such as 10m, 24h, 7d or absolute ones such as 2024-01-15.";

std::string Quote(std::string_view s) {
  std::string out;
  AppendJSONString(&out, s);
  return out;
}

// The id of a request as JSON text; false when it is of a kind JSON-RPC
// does not allow (object, array, fraction).
bool IdText(simdjson::dom::element id, std::string* text) {
  switch (id.type()) {
    case simdjson::dom::element_type::STRING:
      *text = Quote(id.get_string().value_unsafe());
      return true;
    case simdjson::dom::element_type::INT64:
      *text = std::to_string(id.get_int64().value_unsafe());
      return true;
    case simdjson::dom::element_type::UINT64:
      *text = std::to_string(id.get_uint64().value_unsafe());
      return true;
    case simdjson::dom::element_type::NULL_VALUE:
      *text = "null";
      return true;
    default:
      return false;
  }
}

// The member `key` of `object` when it is one, else nullptr.
bool Member(simdjson::dom::element object, std::string_view key, simdjson::dom::element* out) {
  if (object.type() != simdjson::dom::element_type::OBJECT) return false;
  return object.get_object().value_unsafe()[key].get(*out) == simdjson::SUCCESS;
}

bool StringMember(simdjson::dom::element object, std::string_view key, std::string* out) {
  simdjson::dom::element value;
  if (!Member(object, key, &value) || !value.is_string()) return false;
  *out = std::string(value.get_string().value_unsafe());
  return true;
}

std::string InitializeResult(simdjson::dom::element params, bool resources) {
  std::string requested;
  StringMember(params, "protocolVersion", &requested);
  std::string version = std::end(kProtocolVersions)[-1];
  for (const char* v : kProtocolVersions) {
    if (requested == v) version = v;
  }
  std::string text;
  JSONWriter w(&text, /*indent=*/false);
  w.BeginObject();
  w.Key("protocolVersion");
  w.String(version);
  w.Key("capabilities");
  w.BeginObject();
  w.Key("tools");
  w.BeginObject();
  w.Key("listChanged");
  w.Bool(false);
  w.EndObject();
  if (resources) {
    w.Key("resources");
    w.BeginObject();
    w.EndObject();
  }
  w.EndObject();
  w.Key("serverInfo");
  w.BeginObject();
  w.Key("name");
  w.String("sedgeway");
  w.Key("title");
  w.String("Sedgeway");
  w.Key("version");
  w.String(kVersion);
  w.EndObject();
  w.Key("instructions");
  w.String(kInstructions);
  w.EndObject();
  return text;
}

std::string ToolsListResult(const std::vector<Tool>& tools) {
  std::string text = "{\"tools\":[";
  for (size_t i = 0; i < tools.size(); ++i) {
    const Tool& t = tools[i];
    if (i > 0) text += ',';
    text += "{\"name\":" + Quote(t.name) + ",\"title\":" + Quote(t.title) +
            ",\"description\":" + Quote(t.description) + ",\"inputSchema\":" + t.input_schema +
            ",\"annotations\":{\"title\":" + Quote(t.title) +
            ",\"readOnlyHint\":true,\"destructiveHint\":false,\"idempotentHint\":true,"
            "\"openWorldHint\":true}}";
  }
  return text + "]}";
}

// Writes `members` as string members of the object being written.
void StringMembers(JSONWriter& w,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  for (const auto& [key, value] : members) {
    w.Key(key);
    w.String(value);
  }
}

std::string ResourcesListResult(const std::vector<Resource>& resources) {
  std::string text;
  JSONWriter w(&text, /*indent=*/false);
  w.BeginObject();
  w.Key("resources");
  w.BeginArray();
  for (const Resource& r : resources) {
    w.BeginObject();
    StringMembers(w, {{"uri", r.uri},
                      {"name", r.name},
                      {"title", r.title},
                      {"description", r.description},
                      {"mimeType", r.mime_type}});
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return text;
}

}  // namespace

struct Server::Call {
  std::string id;
  Context ctx;
  std::thread thread;
  std::atomic<bool> done{false};
  bool cancelled = false;  // guarded by calls_mu_
};

std::string ToolResult(std::string_view record, bool is_error) {
  return "{\"content\":[{\"type\":\"text\",\"text\":" + Quote(record) +
         "}],\"structuredContent\":" + std::string(record) +
         ",\"isError\":" + (is_error ? "true" : "false") + "}";
}

std::string ErrorRecord(const Error& err) {
  if (const SedgewayError* se = err.AsSedgeway()) return se->ToJSON();
  return SedgewayError(std::string(kAPIError), err.Text(), "", Error(), 1).ToJSON();
}

Server::Server(std::vector<Tool> tools, std::vector<Resource> resources, ToolRunner runner,
               Writer& out)
    : tools_(std::move(tools)),
      resources_(std::move(resources)),
      runner_(std::move(runner)),
      out_(out) {
  empty_params_ =
      empty_parser_.parse(simdjson::padded_string(std::string_view("{}"))).value_unsafe();
}

Server::~Server() { CancelAll(); }

void Server::Send(const std::string& message) {
  std::lock_guard<std::mutex> lock(out_mu_);
  out_.Write(message);
  out_.Write("\n");
  out_.Flush();
}

void Server::SendResult(const std::string& id, const std::string& result) {
  Send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + "}");
}

void Server::SendError(const std::string& id, int code, const std::string& message) {
  Send("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":{\"code\":" + std::to_string(code) +
       ",\"message\":" + Quote(message) + "}}");
}

void Server::HandleLine(std::string_view line) {
  line = TrimSpace(line);
  if (line.empty()) return;
  JoinFinished(/*all=*/false);
  const simdjson::padded_string text(line);
  simdjson::dom::element message;
  if (const auto code = parser_.parse(text).get(message); code != simdjson::SUCCESS) {
    SendError("null", kJSONParseError,
              std::string("Parse error: ") + simdjson::error_message(code));
    return;
  }
  if (message.is_array()) {
    SendError("null", kInvalidRequest, "Invalid Request: batches are not supported");
    return;
  }
  if (!message.is_object()) {
    SendError("null", kInvalidRequest, "Invalid Request: a message is a JSON object");
    return;
  }
  std::string id;
  simdjson::dom::element id_value;
  const bool has_id = Member(message, "id", &id_value);
  if (has_id && !IdText(id_value, &id)) {
    SendError("null", kInvalidRequest, "Invalid Request: id must be a string or an integer");
    return;
  }
  std::string version, method;
  if (!StringMember(message, "jsonrpc", &version) || version != "2.0") {
    if (has_id) SendError(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");
    return;
  }
  if (!StringMember(message, "method", &method)) {
    // An answer to a request of ours: the server sends none, so there is
    // nothing it could belong to.
    if (has_id && !Member(message, "result", &id_value) && !Member(message, "error", &id_value)) {
      SendError(id, kInvalidRequest, "Invalid Request: method missing");
    }
    return;
  }
  simdjson::dom::element params;
  if (!Member(message, "params", &params)) {
    params = empty_params_;
  }
  HandleMessage(id, has_id, method, params);
}

void Server::RejectLine(const std::string& reason) { SendError("null", kInvalidRequest, reason); }

void Server::HandleMessage(const std::string& id, bool has_id, const std::string& method,
                           simdjson::dom::element params) {
  if (!has_id) {
    // Notifications get no answer, whatever they are.
    simdjson::dom::element request;
    std::string request_id;
    if (method == "notifications/cancelled" && Member(params, "requestId", &request) &&
        IdText(request, &request_id)) {
      Cancel(request_id);
    }
    return;
  }
  if (method == "initialize") {
    SendResult(id, InitializeResult(params, !resources_.empty()));
  } else if (method == "ping") {
    SendResult(id, "{}");
  } else if (method == "tools/list") {
    SendResult(id, ToolsListResult(tools_));
  } else if (method == "tools/call") {
    StartCall(id, params);
  } else if (method == "resources/list" && !resources_.empty()) {
    SendResult(id, ResourcesListResult(resources_));
  } else if (method == "resources/templates/list" && !resources_.empty()) {
    SendResult(id, "{\"resourceTemplates\":[]}");
  } else if (method == "resources/read" && !resources_.empty()) {
    ReadResource(id, params);
  } else {
    SendError(id, kMethodNotFound, "Method not found: " + method);
  }
}

void Server::StartCall(const std::string& id, simdjson::dom::element params) {
  std::string name;
  if (!StringMember(params, "name", &name)) {
    SendError(id, kInvalidParams, "Invalid params: tools/call needs the tool's name");
    return;
  }
  const Tool* tool = nullptr;
  for (const Tool& t : tools_) {
    if (t.name == name) tool = &t;
  }
  if (tool == nullptr) {
    SendError(id, kInvalidParams, "Unknown tool: " + name);
    return;
  }
  simdjson::dom::element args;
  const bool has_args = Member(params, "arguments", &args);
  std::vector<std::string> argv;
  if (Error err = ToolCommandLine(*tool, has_args ? &args : nullptr, &argv)) {
    SendResult(id, ToolResult(ErrorRecord(err), /*is_error=*/true));
    return;
  }

  auto call = std::make_shared<Call>();
  call->id = id;
  {
    std::lock_guard<std::mutex> lock(calls_mu_);
    if (running_.count(id) != 0) {
      SendError(id, kInvalidRequest, "Invalid Request: a call with this id is still running");
      return;
    }
    running_[id] = call;
    calls_.push_back(call);
  }
  call->thread = std::thread([this, call, argv = std::move(argv)] {
    std::string record;
    const Error err = runner_(argv, call->ctx, &record);
    bool cancelled;
    {
      std::lock_guard<std::mutex> lock(calls_mu_);
      running_.erase(call->id);
      cancelled = call->cancelled;
    }
    if (!cancelled) {
      const std::string_view answer = TrimSpace(record);
      if (err) {
        SendResult(call->id, ToolResult(ErrorRecord(err), /*is_error=*/true));
      } else if (answer.empty() || answer.front() != '{' || answer.back() != '}') {
        // Never a line that breaks the protocol, whatever a command printed.
        const Error none = NewAPIError("the command printed no JSON record");
        SendResult(call->id, ToolResult(ErrorRecord(none), /*is_error=*/true));
      } else {
        SendResult(call->id, ToolResult(answer, /*is_error=*/false));
      }
    }
    call->done.store(true);
  });
}

void Server::ReadResource(const std::string& id, simdjson::dom::element params) {
  std::string uri;
  if (!StringMember(params, "uri", &uri)) {
    SendError(id, kInvalidParams, "Invalid params: resources/read needs the resource's uri");
    return;
  }
  for (const Resource& r : resources_) {
    if (r.uri != uri) continue;
    std::string text;
    JSONWriter w(&text, /*indent=*/false);
    w.BeginObject();
    w.Key("contents");
    w.BeginArray();
    w.BeginObject();
    StringMembers(w, {{"uri", r.uri}, {"mimeType", r.mime_type}, {"text", r.text}});
    w.EndObject();
    w.EndArray();
    w.EndObject();
    SendResult(id, text);
    return;
  }
  SendError(id, kResourceNotFound, "Resource not found: " + uri);
}

void Server::Cancel(const std::string& id) {
  std::lock_guard<std::mutex> lock(calls_mu_);
  const auto it = running_.find(id);
  if (it == running_.end()) return;  // unknown or already answered
  it->second->cancelled = true;
  it->second->ctx.Cancel();
}

void Server::JoinFinished(bool all) {
  std::vector<std::shared_ptr<Call>> finished;
  {
    std::lock_guard<std::mutex> lock(calls_mu_);
    for (auto it = calls_.begin(); it != calls_.end();) {
      if (all || (*it)->done.load()) {
        finished.push_back(*it);
        it = calls_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::shared_ptr<Call>& call : finished) call->thread.join();
}

void Server::Wait() { JoinFinished(/*all=*/true); }

void Server::CancelAll() {
  {
    std::lock_guard<std::mutex> lock(calls_mu_);
    for (auto& [id, call] : running_) {
      call->cancelled = true;
      call->ctx.Cancel();
    }
  }
  JoinFinished(/*all=*/true);
}

}  // namespace sedgeway
