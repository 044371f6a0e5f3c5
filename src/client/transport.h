#ifndef SEDGEWAY_CLIENT_TRANSPORT_H_
#define SEDGEWAY_CLIENT_TRANSPORT_H_

#include <chrono>
#include <functional>
#include <memory>

#include "client/http_client.h"
#include "client/proxy_env.h"

namespace sedgeway {

// The program's transport. Requests that SuitsPlainHttp accepts (plain http
// to a loopback address, no proxy) go by the plain socket transport, so that
// they do not pay for loading libcurl and its TLS stack; all others go by the
// libcurl transport, made (and libcurl loaded) with the first of them. When
// the plain transport hands back a redirect it does not follow, the request is
// sent again from the start by libcurl, which follows it by its own rules.
// Both transports limit each attempt to `attempt_limit`.
std::unique_ptr<HTTPClient> NewTransport(std::chrono::nanoseconds attempt_limit);

// The same routing over given transports, for tests: `plain` takes the
// requests SuitsPlainHttp accepts under `getenv`; `make_other` is called once,
// with the first request that needs it.
std::unique_ptr<HTTPClient> NewRoutingTransport(
    std::unique_ptr<HTTPClient> plain, std::function<std::unique_ptr<HTTPClient>()> make_other,
    EnvLookup getenv);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLIENT_TRANSPORT_H_
