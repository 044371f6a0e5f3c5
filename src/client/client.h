#ifndef SEDGEWAY_CLIENT_CLIENT_H_
#define SEDGEWAY_CLIENT_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/http_client.h"
#include "client/records.h"
#include "errors/error.h"
#include "platform/context/context.h"
#include "platform/json/value.h"

namespace sedgeway {

struct RetryPolicy {
  int64_t MaxRetries = 3;                                   // negative counts as 0
  std::chrono::nanoseconds BaseDelay = std::chrono::milliseconds(200);
  std::chrono::nanoseconds MaxDelay = std::chrono::seconds(10);
  // Uniform in [0, min(BaseDelay << n, MaxDelay)] from the process-wide random source.
  std::chrono::nanoseconds BackoffDelay(int64_t retry) const;
};

class EventStream;

// The service client: read-only after construction, usable from any thread.
class Client {
 public:
  // Real transport (libcurl, loaded when the first request is sent) with a
  // 30-second limit per attempt.
  static std::unique_ptr<Client> New(std::string token, std::string server, bool verbose);
  // Any transport. Empty server falls back to $scalyr_server, then the default
  // server; empty token to $scalyr_readlog_token. One trailing "/" is removed.
  static std::unique_ptr<Client> NewWithHTTPClient(std::string token, std::string server,
                                                   bool verbose,
                                                   std::unique_ptr<HTTPClient> transport);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The five query operations. On success *out holds the fresh answer record.
  Error Query(Context& ctx, const QueryParams& p, QueryResponse* out);
  Error PowerQuery(Context& ctx, const PowerQueryParams& p, PowerQueryResponse* out);
  Error NumericQuery(Context& ctx, const NumericQueryParams& p, NumericQueryResponse* out);
  Error FacetQuery(Context& ctx, const FacetQueryParams& p, FacetQueryResponse* out);
  Error TimeseriesQuery(Context& ctx, const TimeseriesQueryParams& p,
                        TimeseriesQueryResponse* out);

  // Follows the log: hands every event over `stream` and closes it on return.
  // Returns only when the context ends (its own error, unwrapped, when it ends
  // during a wait) or something fails.
  Error Tail(Context& ctx, const TailParams& p, EventStream& stream);

  // Sends payload (plus "token") to "<server>/api/<endpoint>" with retries.
  // On success the status is not 429 or 5xx and the caller owns the body.
  Error MakeRequest(Context& ctx, const std::string& endpoint, JsonObject payload,
                    HttpResponse* response);

  void set_retry_policy(RetryPolicy p) { retry_policy_ = p; }
  const std::string& server() const { return server_; }

 private:
  Client() = default;
  std::string server_;
  std::string token_;
  std::unique_ptr<HTTPClient> http_client_;
  bool verbose_ = false;
  RetryPolicy retry_policy_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLIENT_CLIENT_H_
