#include "services/client/client.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/app/version.h"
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
                                    CurlTransportOptions transport) {
  return NewWithHTTPClient(std::move(token), std::move(server), verbose,
                           NewCurlTransport(std::move(transport)));
}

std::unique_ptr<Client> Client::NewWithHTTPClient(std::string token, std::string server,
                                                  bool verbose,
                                                  std::unique_ptr<HTTPClient> transport) {
  if (server.empty()) server = kDefaultServer;
  if (!server.empty() && server.back() == '/') server.pop_back();

  std::unique_ptr<Client> client(new Client());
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

Error Client::Send(Context& ctx, const std::string& endpoint, JSONObject payload,
                   HTTPResponse* response, GateTicket* ticket, std::string* body_text) {
  if (token_.empty()) return NewAuthError("API token is required");
  if (Error err = ParseServerURL(server_)) {
    return NewConfigError("invalid server URL '" + RedactURLPassword(server_) + "'", err);
  }

  payload.Set("token", JSONValue::String(token_));
  std::string body;
  if (Error err = EncodeJSON(payload, &body)) {
    return NewParseError("failed to marshal request data", err);
  }
  const std::string url = server_ + "/api/" + endpoint;

  if (verbose_) {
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

  // The request is the same for every attempt; build (check) it once.
  if (Error err = ParseServerURL(url)) return NewNetworkError("failed to create request", err);

  const int64_t max_retries = std::max<int64_t>(retry_policy_.MaxRetries, 0);
  std::optional<HTTPResponse> previous;  // the last retryable response, body unread
  std::string excerpt;
  std::optional<JitterSource> jitter;  // seeded at the first retry
  // Attempts count against max_retries, all but a 429 that narrowed the
  // gate; `sent` counts them all.
  int64_t attempt = 0;
  int64_t sent = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      if (!jitter) jitter.emplace();
      std::chrono::nanoseconds delay =
          retry_policy_.BackoffDelay(std::max<int64_t>(attempt - 1, 0), *jitter);
      if (previous) {
        const std::chrono::nanoseconds retry_after =
            ParseRetryAfter(previous->Header("Retry-After"), clock_->Now());
        DrainAndClose(previous->body.get());
        previous.reset();
        // The service's own wait replaces the back-off, without jitter.
        if (retry_after.count() > 0) delay = std::min(retry_after, retry_policy_.MaxDelay);
      }
      if (verbose_) {
        LogEntry()
            .WithField("attempt", attempt)
            .WithField("delay", delay)
            .WithField("max_retries", max_retries)
            .Debug("Retrying request after transient failure");
      }
      if (Error err = clock_->Sleep(ctx, delay)) {
        return NewContextError("request was cancelled or timed out", err);
      }
    }

    GateTicket admitted;
    if (gate_ != nullptr) {
      if (Error err = gate_->Enter(ctx)) {
        return NewContextError("request was cancelled or timed out", err);
      }
      admitted = GateTicket(gate_);
    }
    HTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.ctx = &ctx;
    HTTPResponse current;
    ++sent;
    if (Error err = http_client_->Do(request, &current)) {
      DrainAndClose(current.body.get());
      admitted.Release(0);
      if (ctx.Done()) return NewContextError("request was cancelled or timed out", ctx.Err());
      // Out of descriptors or memory: no retry soon mends that, and it is
      // not the network's doing.
      if (const SedgewayError* se = err.AsSedgeway();
          se != nullptr && se->type() == kResourceError) {
        return err;
      }
      if (attempt >= max_retries) return NewNetworkError("failed to execute request", err);
      if (verbose_) {
        LogEntry()
            .WithField("attempt", attempt + 1)
            .WithField("error", err)
            .Debug("Transient network error, will retry");
      }
      ++attempt;
      continue;
    }

    if (!IsRetryableStatus(current.status)) {
      if (body_text == nullptr) {
        *response = std::move(current);
        *ticket = std::move(admitted);
        return Error();
      }
      bool cut = false;
      const Error read_err = ReadAnswer(current, body_text, &cut);
      admitted.Release(read_err ? 0 : current.status);
      if (!read_err) return Error();
      if (!cut || ctx.Done()) return NewNetworkError("failed to read response body", read_err);
      // A reset or a body shorter than announced, before or after the
      // header, is one failed attempt like any other transport failure.
      if (attempt >= max_retries) {
        return NewNetworkError("answer was cut short after " + std::to_string(sent) + " attempts",
                               read_err);
      }
      if (verbose_) {
        LogEntry()
            .WithField("attempt", attempt + 1)
            .WithField("error", read_err)
            .Debug("Transient network error, will retry");
      }
      ++attempt;
      continue;
    }
    const bool narrowed = admitted.Release(current.status);
    if (verbose_) {
      excerpt = MaskToken(ReadExcerpt(current.body.get()));
      LogEntry()
          .WithField("status", current.status)
          .WithField("attempt", attempt + 1)
          .WithField("body", excerpt)
          .Debug("Retryable HTTP status received");
    }
    if (narrowed) {
      if (verbose_) LogEntry().Debug("Fewer requests at once from now on");
    } else if (attempt >= max_retries) {
      DrainAndClose(current.body.get());
      std::string message = "server returned status " + std::to_string(current.status) + " after " +
                            std::to_string(sent) + " attempts";
      if (!excerpt.empty()) message += ": " + excerpt;
      return NewNetworkError(std::move(message));
    } else {
      ++attempt;
    }
    previous = std::move(current);
  }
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
