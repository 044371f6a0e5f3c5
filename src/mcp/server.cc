#include "mcp/server.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/app/version.h"
#include "base/errors/error_kinds.h"
#include "base/format/text.h"
#include "base/json/writer.h"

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
// does not allow (object, array, fraction, null).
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
  std::vector<std::string> argv;
  Context ctx;
  bool cancelled = false;  // guarded by calls_mu_
};

namespace {

// The suggestion an agent can act on, where the kind's suggestion speaks to
// a person at a command line ("use --verbose", "--help", "Ctrl+C"). A
// suggestion of an error's own (not its kind's) is kept.
std::string AgentSuggestion(const SedgewayError& e) {
  if (e.HasKindSuggestion()) {
    const ErrorKindInfo* row = FindErrorKind(e.type(), e.why());
    if (row != nullptr && !row->agent_suggestion.empty()) return row->agent_suggestion;
  }
  return e.suggestion();
}

// A number token of JSON's grammar at s[i..]: its length, or 0 when the
// characters there are not one.
size_t NumberToken(std::string_view s, size_t i) {
  const size_t start = i;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return 0;
  if (s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i - start;
}

// Whether the number token `t` is beyond what the parser takes: an integer
// beyond both 64-bit ranges, or any number beyond a double's.
bool HugeNumber(std::string_view t) {
  const bool integer = t.find_first_of(".eE") == std::string_view::npos;
  if (integer) {
    const bool negative = t.front() == '-';
    std::string_view digits = t.substr(negative ? 1 : 0);
    // Neither -9223372036854775808 nor 18446744073709551615 has more than 20.
    if (digits.size() < 19) return false;
    if (digits.size() > 20) return true;
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    if (digits.size() != limit.size()) return digits.size() > limit.size();
    return digits > limit;
  }
  const std::string text(t);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

// `bytes` as a person reads it: in MiB when it is a whole number of them.
std::string SizeText(size_t bytes) {
  constexpr size_t kMiB = 1 << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                           : std::to_string(bytes) + " bytes";
}

// The error of a call whose answer would pass `cap` bytes as written: a
// RESOURCE_ERROR that asks for fewer events.
Error ResultTooLarge(size_t cap) {
  return SedgewayError(std::string(kResourceError),
                       "the answer would pass " + SizeText(cap) +
                           " as sent: it carries the record twice, as text and as "
                           "structuredContent, so the record must stay under " +
                           SizeText(cap / 2),
                       "Ask for fewer events (a smaller max_events or count), or narrow the time "
                       "range or the filter",
                       Error(), 1);
}

// The JSON-RPC message that answers tool call `id` with `record` (a JSON
// object): a text block holding it and structuredContent being it; isError as
// told. Kept in parts, and written as one message, so that the record is
// never copied: the text block is escaped piece by piece as it goes out.
class ToolAnswer {
 public:
  ToolAnswer(const std::string& id, std::string_view record, bool is_error)
      : head_("{\"jsonrpc\":\"2.0\",\"id\":" + id +
              ",\"result\":{\"content\":[{\"type\":\"text\",\"text\":"),
        record_(record),
        tail_(std::string(",\"isError\":") + (is_error ? "true" : "false") + "}}") {}

  // The bytes of the message, the line feed after it aside.
  size_t size() const {
    size_t size = head_.size() + kMiddle.size() + record_.size() + tail_.size();
    WriteJSONString(record_, [&size](std::string_view piece) { size += piece.size(); });
    return size;
  }

  void WriteTo(Writer& out) const {
    out.Write(head_);
    WriteJSONString(record_, [&out](std::string_view piece) { out.Write(piece); });
    out.Write(kMiddle);
    out.Write(record_);
    out.Write(tail_);
    out.Write("\n");
    out.Flush();
  }

 private:
  static constexpr std::string_view kMiddle = "}],\"structuredContent\":";
  std::string head_;
  std::string_view record_;
  std::string tail_;
};

}  // namespace

std::optional<std::string> TameHugeNumbers(std::string_view line) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') {
      // Skip the string, escapes included; an unclosed one ends the scan.
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const size_t n = NumberToken(line, i);
    if (n == 0) {
      ++i;
      continue;
    }
    const std::string_view token = line.substr(i, n);
    if (HugeNumber(token)) {
      out.append(line, copied, i - copied);
      out += token.front() == '-' ? "-1e300" : "1e300";
      copied = i + n;
      changed = true;
    }
    i += n;
  }
  if (!changed) return std::nullopt;
  out.append(line, copied, std::string_view::npos);
  return out;
}

std::string ErrorRecord(const Error& err) {
  if (const SedgewayError* se = err.AsSedgeway()) {
    return SedgewayError(se->type(), se->message(), AgentSuggestion(*se), se->cause(),
                         se->exit_code())
        .ToJSON();
  }
  return SedgewayError(std::string(kAPIError), err.Text(), "", Error(), 1).ToJSON();
}

Server::Server(std::vector<Tool> tools, std::vector<Resource> resources, ToolRunner runner,
               Writer& out, ServerLimits limits, ThreadStarter start_thread)
    : tools_(std::move(tools)),
      resources_(std::move(resources)),
      runner_(std::move(runner)),
      out_(out),
      max_running_(limits.max_running == 0 ? 1 : limits.max_running),
      max_result_bytes_(limits.max_result_bytes),
      budget_(limits.record_budget_bytes),
      start_thread_(std::move(start_thread)) {
  if (!start_thread_) {
    start_thread_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
  }
  empty_params_ =
      empty_parser_.parse(simdjson::padded_string(std::string_view("{}"))).value_unsafe();
}

Server::~Server() {
  CancelAll();
  {
    std::lock_guard<std::mutex> lock(calls_mu_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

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

void Server::SendToolError(const std::string& id, const Error& err) {
  const std::string record = ErrorRecord(err);
  std::lock_guard<std::mutex> lock(out_mu_);
  ToolAnswer(id, record, /*is_error=*/true).WriteTo(out_);
}

void Server::HandleLine(std::string_view line) {
  line = TrimSpace(line);
  if (line.empty()) return;
  simdjson::padded_string text(line);
  simdjson::dom::element message;
  auto code = parser_.parse(text).get(message);
  if (code == simdjson::NUMBER_ERROR) {
    // A client may write a number no 64-bit type holds (JavaScript writes 1e20
    // as 100000000000000000000): the call it belongs to gets an answer that
    // names the argument, not the whole message a parse error without id.
    if (std::optional<std::string> tamed = TameHugeNumbers(line)) {
      text = simdjson::padded_string(*tamed);
      code = parser_.parse(text).get(message);
    }
  }
  if (code != simdjson::SUCCESS) {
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
    SendError("null", kInvalidRequest,
              id_value.is_null() ? "Invalid Request: id must not be null"
                                 : "Invalid Request: id must be a string or an integer");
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
  auto call = std::make_shared<Call>();
  if (Error err = ToolCommandLine(*tool, has_args ? &args : nullptr, &call->argv)) {
    SendToolError(id, err);
    return;
  }
  call->id = id;

  std::lock_guard<std::mutex> lock(calls_mu_);
  if (live_.count(id) != 0) {
    SendError(id, kInvalidRequest, "Invalid Request: a call with this id is still running");
    return;
  }
  live_[id] = call;
  queue_.push_back(call);
  if (std::string why; !EnsureWorkerLocked(&why)) {
    queue_.pop_back();
    live_.erase(id);
    SendToolError(id, NewResourceError("no thread could be started for this call: " + why));
    return;
  }
  work_cv_.notify_one();
}

bool Server::EnsureWorkerLocked(std::string* why) {
  if (queue_.size() <= idle_workers_ || workers_.size() >= max_running_) return true;
  try {
    workers_.push_back(start_thread_([this] { Worker(); }));
    return true;
  } catch (const std::exception& e) {
    // The calls wait for the workers there are; with none, nothing would
    // ever take this one.
    *why = e.what();
    return !workers_.empty();
  }
}

void Server::Worker() {
  std::unique_lock<std::mutex> lock(calls_mu_);
  for (;;) {
    ++idle_workers_;
    work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_workers_;
    if (queue_.empty()) return;  // stopping
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    RunCall(call);
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
  }
}

void Server::RunCall(const std::shared_ptr<Call>& call) {
  ResultBudget::Share share(budget_);
  // The answer carries the record twice: a longer one can never fit.
  RecordWriter out(max_result_bytes_ / 2, kFreeRecordBytes, share, call->ctx);
  const Error err = runner_(call->argv, call->ctx, out);
  const std::string_view record = TrimSpace(out.text());
  std::string error;  // the error record, when the call failed
  if (out.over()) {
    error = ErrorRecord(ResultTooLarge(max_result_bytes_));
  } else if (err) {
    error = ErrorRecord(err);
  } else if (record.empty() || record.front() != '{' || record.back() != '}') {
    // Never a line that breaks the protocol, whatever a command printed.
    error = ErrorRecord(NewAPIError("the command printed no JSON record"));
  }
  std::optional<ToolAnswer> answer;
  if (error.empty()) {
    answer.emplace(call->id, record, /*is_error=*/false);
    if (answer->size() > max_result_bytes_) error = ErrorRecord(ResultTooLarge(max_result_bytes_));
  }
  if (!error.empty()) answer.emplace(call->id, error, /*is_error=*/true);
  std::lock_guard<std::mutex> lock(calls_mu_);
  // A cancelled call has left live_ already, and its id may belong to a new
  // call by now: it neither answers nor touches that entry.
  if (call->cancelled) return;
  live_.erase(call->id);
  std::lock_guard<std::mutex> out_lock(out_mu_);
  answer->WriteTo(out_);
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
  const auto it = live_.find(id);
  if (it == live_.end()) return;  // unknown or already answered
  const std::shared_ptr<Call> call = it->second;
  call->cancelled = true;
  call->ctx.Cancel();
  live_.erase(it);
  for (auto q = queue_.begin(); q != queue_.end(); ++q) {
    if (*q == call) {
      queue_.erase(q);
      break;
    }
  }
  if (queue_.empty() && running_ == 0) idle_cv_.notify_all();
}

void Server::Wait() {
  std::unique_lock<std::mutex> lock(calls_mu_);
  idle_cv_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void Server::CancelAll() {
  std::unique_lock<std::mutex> lock(calls_mu_);
  for (auto& [id, call] : live_) {
    call->cancelled = true;
    call->ctx.Cancel();
  }
  live_.clear();
  queue_.clear();
  idle_cv_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace sedgeway
