#ifndef SEDGEWAY_SERVICES_CLIENT_HTTP_CLIENT_H_
#define SEDGEWAY_SERVICES_CLIENT_HTTP_CLIENT_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "platform/context/context.h"

namespace sedgeway {

using Header = std::pair<std::string, std::string>;

struct HTTPRequest {
  std::string method;  // "POST"
  std::string url;     // absolute
  std::vector<Header> headers;
  std::string body;        // sent as is; may be resent on a redirect
  Context* ctx = nullptr;  // the call's cancellation context; not owned
};

// A response body, read as a stream. Reads honour the request's context and
// the transport's per-attempt limit.
class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // Appends up to max_bytes to *out. Returns none and sets *eof at the end of
  // the body; a plain error when the read fails (connection lost, time limit,
  // context ended).
  virtual Error Read(size_t max_bytes, std::string* out, bool* eof) = 0;
  // Releases the connection. Safe to call more than once.
  virtual void Close() = 0;
};

struct HTTPResponse {
  int status = 0;
  std::vector<sedgeway::Header> headers;  // qualified: the member below is named Header too
  std::unique_ptr<ResponseBody> body;

  // First value of the header field, compared without regard to case; "" if absent.
  std::string Header(std::string_view name) const;
};

// The transport seam: the one real implementation is NewCurlTransport
// (curl_transport.h), whose options hold the per-attempt limit and where the
// proxy and CA variables are read; tests put FakeHTTPClient
// (fake_http_client.h) in its place.
class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // Carries out the request. A plain error means no response is available
  // (connection or TLS failure, the transport's time limit, the context
  // ended); a RESOURCE_ERROR that the system could not give the connection
  // what it needs (file descriptors, memory).
  virtual Error Do(const HTTPRequest& request, HTTPResponse* response) = 0;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_HTTP_CLIENT_H_
