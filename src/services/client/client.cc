#include "services/client/client.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/format/url.h"
#include "base/json/writer.h"
#include "platform/log/logger.h"
#include "platform/os/memory.h"

namespace sedgeway {

namespace {

constexpr size_t kExcerptLimit = 512;
constexpr size_t kDrainChunk = 32 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
// Far above any answer the service gives (5000 events or a large PowerQuery
// table take a few MiB).
constexpr size_t kMaxAnswerBytes = size_t{256} << 20;
// Room kept after the body, so that the JSON parser can read it in place.
constexpr size_t kAnswerPadding = 64;
constexpr std::string_view kRedacted = "***REDACTED***";
constexpr std::string_view kSensitiveKeys[] = {"token", "Token", "TOKEN"};

Error EncodeJSON(const JSONObject& object, std::string* out) {
  out->clear();
  JSONWriter writer(out, /*indent=*/false);
  writer.Value(JSONValue::Object(object));
  if (!writer.ok()) return Error::Plain(writer.error());
  return Error();
}

// Reads what is left of the body and throws it away (read failures end the
// reading), then closes it.
void DrainAndClose(ResponseBody* body) {
  if (body == nullptr) return;
  std::string chunk;
  bool eof = false;
  while (!eof) {
    chunk.clear();
    if (body->Read(kDrainChunk, &chunk, &eof)) break;
  }
  body->Close();
}

// Up to kExcerptLimit bytes from the body; read failures end the excerpt.
std::string ReadExcerpt(ResponseBody* body) {
  std::string excerpt;
  if (body == nullptr) return excerpt;
  bool eof = false;
  while (!eof && excerpt.size() < kExcerptLimit) {
    if (body->Read(kExcerptLimit - excerpt.size(), &excerpt, &eof)) break;
  }
  if (excerpt.size() > kExcerptLimit) excerpt.resize(kExcerptLimit);
  return excerpt;
}

// The payload's top-level token members masked, for the debug log. Nested
// objects are not searched; absent keys are not added.
JSONObject RedactSensitiveParams(const JSONObject& payload) {
  JSONObject copy = payload;
  for (std::string_view key : kSensitiveKeys) {
    if (copy.Find(key) != nullptr)
      copy.Set(std::string(key), JSONValue::String(std::string(kRedacted)));
  }
  return copy;
}

// Checks that text parses as a URL reference; the parser's error otherwise
// (which never shows a password).
Error ParseServerURL(std::string_view text) {
  URL parsed;
  std::string error;
  if (!ParseURL(text, &parsed, &error)) return Error::Plain(std::move(error));
  return Error();
}

// The single place where an answer body is read. A body that grows beyond
// kMaxAnswerBytes (after gzip decoding) fails the read instead of exhausting
// memory: a service that never stops sending would otherwise fill it on a
// fast link long before the per-attempt limit. *cut is set when the
// transport's read failed (the answer was cut short), not for the cap, which
// a retry would meet again.
Error ReadResponseBody(ResponseBody& body, std::string* out, bool* cut) {
  for (;;) {
    bool eof = false;
    // As much as the buffer holds without growing, so that the transport can
    // write the body straight into it; one byte past the limit at most.
    const size_t room = std::max(kReadChunk, out->capacity() - out->size());
    if (Error err = body.Read(std::min(room, kMaxAnswerBytes + 1 - out->size()), out, &eof)) {
      *cut = true;
      return err;
    }
    if (out->size() > kMaxAnswerBytes) {
      return Error::Plain("response body exceeds " + std::to_string(kMaxAnswerBytes >> 20) +
                          " MiB");
    }
    if (eof) return Error();
  }
}

// Sizes *out once for the announced length (within kMaxAnswerBytes), so that
// a large answer is not copied again and again as the buffer grows; a length
// that is missing, malformed or wrong only costs that saving.
void ReserveForAnswer(std::string_view content_length, std::string* out) {
  size_t n = 0;
  for (const char c : content_length) {
    if (c < '0' || c > '9' || n > kMaxAnswerBytes) return;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n > 0 && n <= kMaxAnswerBytes) out->reserve(n + kAnswerPadding);
}

// Reads one attempt's answer whole into *out and closes it. On failure *out
// is left empty, so that nothing of a cut answer can be used; *cut as in
// ReadResponseBody.
Error ReadAnswer(HTTPResponse& response, std::string* out, bool* cut) {
  *cut = false;
  out->clear();
  if (response.body == nullptr) return Error();
  ReserveForAnswer(response.Header("Content-Length"), out);
  AdviseHugePages(out->data(), out->capacity());
  PrefaultForWrite(out->data(), out->capacity());
  Error err = ReadResponseBody(*response.body, out, cut);
  response.body->Close();
  if (err) out->clear();
  return err;
}

}  // namespace

std::unique_ptr<Client> Client::New(std::string token, std::string server, bool verbose,
                                    const Environment& env, const Clock& clock,
                                    CurlTransportOptions transport) {
  return NewWithHTTPClient(std::move(token), std::move(server), verbose, clock,
                           NewCurlTransport(env, std::move(transport)));
}

std::unique_ptr<Client> Client::NewWithHTTPClient(std::string token, std::string server,
                                                  bool verbose, const Clock& clock,
                                                  std::unique_ptr<HTTPClient> transport) {
  if (!server.empty() && server.back() == '/') server.pop_back();

  std::unique_ptr<Client> client(new Client(clock));
  client->server_ = std::move(server);
  client->token_ = std::move(token);
  client->http_client_ = std::move(transport);
  client->verbose_ = verbose;
  return client;
}

std::string Client::MaskToken(std::string text) const {
  if (token_.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(token_, pos)) != std::string::npos) {
    text.replace(pos, token_.size(), kRedacted);
    pos += kRedacted.size();
  }
  return text;
}

Error Client::AnswerError(const std::string& message) const {
  return NewAPIError(MaskToken(message));
}

Error Client::MakeRequest(Context& ctx, const std::string& endpoint, JSONObject payload,
                          HTTPResponse* response) {
  GateTicket ticket;
  const Error err = Send(ctx, endpoint, std::move(payload), response, &ticket, nullptr);
  ticket.Release(err ? 0 : response->status);
  return err;
}

namespace {

Error Cancelled(const Error& cause) {
  return NewContextError("request was cancelled or timed out", cause);
}

}  // namespace

// One call of Send: the request, built once, tried until an attempt
// succeeds or fails for good, or the retries run out.
class Client::SendLoop {
 public:
  SendLoop(Client& client, Context& ctx, const HTTPRequest& request, std::string* body_text)
      : client_(client),
        ctx_(ctx),
        request_(request),
        body_text_(body_text),
        max_retries_(std::max<int64_t>(client.retry_policy_.MaxRetries, 0)) {}

  // As Client::Send.
  Error Run(HTTPResponse* response, GateTicket* ticket) {
    for (bool first = true;; first = false) {
      if (!first) {
        if (Error err = Wait()) return err;
      }
      bool retry = false;
      Error err = Attempt(response, ticket, &retry);
      if (!retry) return err;
    }
  }

 private:
  // The pause before the next attempt: the back-off, or what the last
  // retryable answer's Retry-After asks for.
  Error Wait() {
    if (!jitter_) jitter_.emplace();
    std::chrono::nanoseconds retry_after{0};
    if (previous_) {
      retry_after = ParseRetryAfter(previous_->Header("Retry-After"), client_.clock_->Now());
      DrainAndClose(previous_->body.get());
      previous_.reset();
    }
    const std::chrono::nanoseconds delay = client_.retry_policy_.DelayBefore(
        std::max<int64_t>(attempt_ - 1, 0), retry_after, *jitter_);
    client_.LogRetryWait(attempt_, delay, max_retries_);
    if (Error err = client_.clock_->Sleep(ctx_, delay)) return Cancelled(err);
    return Error();
  }

  // Sends the request once, through the gate. Sets *retry when another
  // attempt is to follow; otherwise returns how the call ends.
  Error Attempt(HTTPResponse* response, GateTicket* ticket, bool* retry) {
    GateTicket admitted;
    if (client_.gate_ != nullptr) {
      if (Error err = client_.gate_->Enter(ctx_)) return Cancelled(err);
      admitted = GateTicket(client_.gate_);
    }
    HTTPResponse current;
    ++sent_;
    if (Error err = client_.http_client_->Do(request_, &current)) {
      DrainAndClose(current.body.get());
      admitted.Release(0);
      return TransportFailed(err, retry);
    }
    if (IsRetryableStatus(current.status)) {
      return RetryableStatus(std::move(current), admitted, retry);
    }
    if (body_text_ == nullptr) {
      *response = std::move(current);
      *ticket = std::move(admitted);
      return Error();
    }
    bool cut = false;
    const Error read_err = ReadAnswer(current, body_text_, &cut);
    admitted.Release(read_err ? 0 : current.status);
    if (!read_err) return Error();
    if (!cut || ctx_.Done()) return NewNetworkError("failed to read response body", read_err);
    // A reset or a body shorter than announced, before or after the
    // header, is one failed attempt like any other transport failure.
    return Transient(read_err, "answer was cut short after " + std::to_string(sent_) + " attempts",
                     retry);
  }

  // The transport gave no answer.
  Error TransportFailed(const Error& err, bool* retry) {
    if (ctx_.Done()) return Cancelled(ctx_.Err());
    // Out of descriptors or memory: no retry soon mends that, and it is
    // not the network's doing.
    if (const SedgewayError* se = err.AsSedgeway(); se != nullptr && se->type() == kResourceError) {
      return err;
    }
    return Transient(err, "failed to execute request", retry);
  }

  // A failure that another attempt may mend: retried while the budget
  // lasts, else a NETWORK_ERROR with `message` and the cause.
  Error Transient(const Error& err, std::string message, bool* retry) {
    if (attempt_ >= max_retries_) return NewNetworkError(std::move(message), err);
    client_.LogTransient(attempt_ + 1, err);
    ++attempt_;
    *retry = true;
    return Error();
  }

  // A 429 or 5xx: kept for its Retry-After and retried, without using up
  // the budget when the gate narrowed.
  Error RetryableStatus(HTTPResponse current, GateTicket& admitted, bool* retry) {
    const bool narrowed = admitted.Release(current.status);
    std::string excerpt;
    if (client_.verbose_) {
      excerpt = client_.MaskToken(ReadExcerpt(current.body.get()));
      client_.LogRetryableStatus(current.status, attempt_ + 1, excerpt, narrowed);
    }
    if (!narrowed) {
      if (attempt_ >= max_retries_) {
        DrainAndClose(current.body.get());
        std::string message = "server returned status " + std::to_string(current.status) +
                              " after " + std::to_string(sent_) + " attempts";
        if (!excerpt.empty()) message += ": " + excerpt;
        return NewNetworkError(std::move(message));
      }
      ++attempt_;
    }
    previous_ = std::move(current);
    *retry = true;
    return Error();
  }

  Client& client_;
  Context& ctx_;
  const HTTPRequest& request_;
  std::string* const body_text_;
  const int64_t max_retries_;
  // Attempts count against max_retries_, all but a 429 that narrowed the
  // gate; sent_ counts them all.
  int64_t attempt_ = 0;
  int64_t sent_ = 0;
  std::optional<HTTPResponse> previous_;  // the last retryable response, body unread
  std::optional<JitterSource> jitter_;    // seeded at the first retry
};

Error Client::Send(Context& ctx, const std::string& endpoint, JSONObject payload,
                   HTTPResponse* response, GateTicket* ticket, std::string* body_text) {
  HTTPRequest request;
  if (Error err = BuildRequest(endpoint, std::move(payload), &request)) return err;
  request.ctx = &ctx;
  return SendLoop(*this, ctx, request, body_text).Run(response, ticket);
}

Error Client::BuildRequest(const std::string& endpoint, JSONObject payload,
                           HTTPRequest* request) const {
  if (token_.empty()) return NewAuthError("API token is required");
  if (Error err = ParseServerURL(server_)) {
    return NewConfigError("invalid server URL '" + RedactURLPassword(server_) + "'", err);
  }
  payload.Set("token", JSONValue::String(token_));
  std::string body;
  if (Error err = EncodeJSON(payload, &body)) {
    return NewParseError("failed to marshal request data", err);
  }
  std::string url = server_ + "/api/" + endpoint;
  LogRequest(url, endpoint, payload);
  if (Error err = ParseServerURL(url)) return NewNetworkError("failed to create request", err);
  request->method = "POST";
  request->url = std::move(url);
  request->headers = {{"Content-Type", "application/json"}};
  request->body = std::move(body);
  return Error();
}

void Client::LogRequest(const std::string& url, const std::string& endpoint,
                        const JSONObject& payload) const {
  if (!verbose_) return;
  LogEntry()
      .WithField("url", RedactURLPassword(url))
      .WithField("endpoint", endpoint)
      .Debug("Making HTTP request");
  std::string redacted;
  if (Error err = EncodeJSON(RedactSensitiveParams(payload), &redacted)) {
    LogEntry()
        .WithField("error", err)
        .Debug("Failed to marshal redacted request payload for logging");
  } else {
    LogEntry().WithField("request_data", redacted).Debug("Request payload");
  }
}

void Client::LogRetryWait(int64_t attempt, std::chrono::nanoseconds delay,
                          int64_t max_retries) const {
  if (!verbose_) return;
  LogEntry()
      .WithField("attempt", attempt)
      .WithField("delay", delay)
      .WithField("max_retries", max_retries)
      .Debug("Retrying request after transient failure");
}

void Client::LogTransient(int64_t attempt, const Error& err) const {
  if (!verbose_) return;
  LogEntry()
      .WithField("attempt", attempt)
      .WithField("error", err)
      .Debug("Transient network error, will retry");
}

void Client::LogRetryableStatus(int status, int64_t attempt, const std::string& excerpt,
                                bool narrowed) const {
  LogEntry()
      .WithField("status", status)
      .WithField("attempt", attempt)
      .WithField("body", excerpt)
      .Debug("Retryable HTTP status received");
  if (narrowed) LogEntry().Debug("Fewer requests at once from now on");
}

Error Client::Fetch(Context& ctx, const std::string& endpoint, JSONObject payload,
                    bool log_response, std::string* body) {
  body->clear();
  if (Error err = Send(ctx, endpoint, std::move(payload), nullptr, nullptr, body)) return err;
  if (verbose_ && log_response) {
    LogEntry().WithField("response_body", MaskToken(*body)).Debug("API response received");
  }
  return Error();
}

}  // namespace sedgeway
