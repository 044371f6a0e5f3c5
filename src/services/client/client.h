#ifndef SEDGEWAY_SERVICES_CLIENT_CLIENT_H_
#define SEDGEWAY_SERVICES_CLIENT_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/errors/error.h"
#include "base/json/value.h"
#include "platform/context/context.h"
#include "platform/os/env.h"
#include "services/client/clock.h"
#include "services/client/curl_transport.h"
#include "services/client/decode_stream.h"
#include "services/client/http_client.h"
#include "services/client/records.h"
#include "services/client/request_gate.h"
#include "services/client/retry.h"

namespace sedgeway {

class EventStream;

// The service client, usable from any thread once set up: its setters belong
// to the setting up, before the first request.
class Client {
 public:
  // The libcurl transport (curl_transport.h), by default with a 30-second
  // limit per attempt, reading the proxy and CA variables from `env`. token
  // and server come resolved from the settings (the default server filled
  // in); one trailing "/" of the server is removed. Every wait of the client (back-off,
  // Retry-After, the pause between tail polls) and the "now" a Retry-After date is read against
  // come from `clock`. Not owned: env and clock must outlive the client.
  static std::unique_ptr<Client> New(std::string token, std::string server, bool verbose,
                                     const Environment& env, const Clock& clock,
                                     CurlTransportOptions transport = {});
  // The same over another transport (a test double, fake_http_client.h).
  static std::unique_ptr<Client> NewWithHTTPClient(std::string token, std::string server,
                                                   bool verbose, const Clock& clock,
                                                   std::unique_ptr<HTTPClient> transport);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The three aggregate queries. On success *out holds the fresh answer record.
  Error NumericQuery(Context& ctx, const NumericQueryParams& p, NumericQueryResponse* out);
  Error FacetQuery(Context& ctx, const FacetQueryParams& p, FacetQueryResponse* out);
  Error TimeseriesQuery(Context& ctx, const TimeseriesQueryParams& p, TimeseriesQueryResponse* out);
  // The two queries whose answers can be large, kept whole and read one event
  // or row at a time (decode_stream.h); the same errors as above.
  Error FetchQuery(Context& ctx, const QueryParams& p, QueryAnswer* out);
  Error FetchPowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryAnswer* out);

  // Follows the log: hands every event over `stream` and closes it on return.
  // Returns only when the context ends (its own error, unwrapped, when it ends
  // during a wait) or something fails.
  Error Tail(Context& ctx, const TailParams& p, EventStream& stream);

  // Sends payload (plus "token") to "<server>/api/<endpoint>" with retries.
  // On success the status is not 429 or 5xx and the caller owns the body.
  Error MakeRequest(Context& ctx, const std::string& endpoint, JSONObject payload,
                    HTTPResponse* response);

  void set_retry_policy(RetryPolicy p) { retry_policy_ = p; }

  // Every attempt of this client, retries included, passes `gate` (none by
  // default). A 429 that makes the gate narrower is retried without using
  // up the retry budget: the service gets fewer requests at once instead of
  // the run failing. Not owned: it must outlive the client.
  void set_request_gate(RequestGate* gate) { gate_ = gate; }

  const std::string& server() const { return server_; }
  bool verbose() const { return verbose_; }

 private:
  explicit Client(const Clock& clock) : clock_(&clock) {}

  // The retry loop. With body_text null, as MakeRequest, with the final
  // attempt's place in the gate left to *ticket: the caller releases it once
  // the body is read. Otherwise every attempt reads its answer whole into
  // *body_text (response and ticket unused): an answer cut short (a reset or
  // a body shorter than announced) is one failed attempt, retried like a
  // failure before the header, and when none is left a NETWORK_ERROR that
  // says so; a read that fails as the context ends, or at the size cap, is
  // not retried.
  Error Send(Context& ctx, const std::string& endpoint, JSONObject payload, HTTPResponse* response,
             GateTicket* ticket, std::string* body_text);
  // The attempts of one Send (client.cc).
  class SendLoop;
  // The request Send posts: payload with the token, to "<server>/api/<endpoint>";
  // the errors of a missing token or a server that is not a URL.
  Error BuildRequest(const std::string& endpoint, JSONObject payload, HTTPRequest* request) const;
  // The verbose log's lines about a request and its retries; nothing unless verbose.
  void LogRequest(const std::string& url, const std::string& endpoint,
                  const JSONObject& payload) const;
  void LogRetryWait(int64_t attempt, std::chrono::nanoseconds delay, int64_t max_retries) const;
  void LogTransient(int64_t attempt, const Error& err) const;
  void LogRetryableStatus(int status, int64_t attempt, const std::string& excerpt,
                          bool narrowed) const;
  // MakeRequest with the whole body read and closed within each attempt
  // (Send with body); with log_response the verbose "API response received"
  // line. On failure *body holds nothing of an answer.
  Error Fetch(Context& ctx, const std::string& endpoint, JSONObject payload, bool log_response,
              std::string* body);
  // Fetch, decode into a fresh record, require status "success"; defined
  // with the operations that use it (queries.cc).
  template <typename Record>
  Error Call(Context& ctx, const std::string& endpoint, JSONObject payload,
             Error (*decode)(const std::string*, Record*), Record* out);
  // Fetch, then Answer::Decode, require status "success" (queries.cc).
  template <typename Answer>
  Error CallKept(Context& ctx, const std::string& endpoint, JSONObject payload, Answer* out);
  // The API_ERROR of an answer whose status is not "success".
  Error AnswerError(const std::string& message) const;
  // text with every occurrence of the token masked; for anything the service
  // sent that reaches the log or an error text.
  std::string MaskToken(std::string text) const;

  std::string server_;
  std::string token_;
  std::unique_ptr<HTTPClient> http_client_;
  bool verbose_ = false;
  RetryPolicy retry_policy_;
  const Clock* clock_;
  RequestGate* gate_ = nullptr;
  // The kept answers' buffers, reused from one answer to the next.
  std::shared_ptr<AnswerBuffers> answer_buffers_ = std::make_shared<AnswerBuffers>();
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_CLIENT_H_
