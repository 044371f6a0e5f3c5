#ifndef SEDGEWAY_SERVICES_CLIENT_CURL_TRANSPORT_H_
#define SEDGEWAY_SERVICES_CLIENT_CURL_TRANSPORT_H_

#include <chrono>
#include <memory>

#include "platform/os/env.h"
#include "services/client/http_client.h"

namespace sedgeway {

struct CurlTransportOptions {
  // The time one attempt may take, from sending the request to the end of the
  // body; zero or less means no limit.
  std::chrono::nanoseconds attempt_limit = std::chrono::seconds(30);
};

// The real transport, on libcurl. libcurl is loaded (dlopen) when the first
// request is sent, never at start-up, so commands that send nothing do not pay
// for it; a failure to load it is a transport error of that request.
//
// Each attempt is limited to options.attempt_limit, the reading of the body
// included. The request's context ends a transfer at once (also in the middle
// of the body). TLS is always verified, against the system's roots or
// SSL_CERT_FILE / SSL_CERT_DIR when set; redirects are followed up to 10;
// proxies come from HTTP_PROXY / HTTPS_PROXY / NO_PROXY (either letter case),
// never for loopback hosts; gzip answers are decoded. Those variables are
// read from `env`, the run's environment, which must outlive the transport.
std::unique_ptr<HTTPClient> NewCurlTransport(const Environment& env,
                                             CurlTransportOptions options = {});

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_CURL_TRANSPORT_H_
