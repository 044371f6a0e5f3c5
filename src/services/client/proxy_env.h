#ifndef SEDGEWAY_SERVICES_CLIENT_PROXY_ENV_H_
#define SEDGEWAY_SERVICES_CLIENT_PROXY_ENV_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/errors/error.h"

namespace sedgeway {

// Looks up an environment variable; "" when unset.
using EnvLookup = std::function<std::string(const char* name)>;

// Chooses the proxy for a request URL from the environment, by the rules of
// Go's http.ProxyFromEnvironment:
//  - https URLs use HTTPS_PROXY (else https_proxy), http URLs HTTP_PROXY (else
//    http_proxy); no other variable is consulted;
//  - a value without "scheme://" is taken as "http://<value>";
//  - "localhost" and loopback addresses never go through a proxy;
//  - NO_PROXY (else no_proxy) lists exceptions, comma-separated: "*", IP
//    addresses, CIDR ranges, host names (matching the host and its
//    subdomains), ".domain" / "*.domain" (subdomains only), each optionally
//    with ":port";
//  - when REQUEST_METHOD is set (the program runs as a CGI script, where
//    HTTP_PROXY may come from a request header) an http URL with an HTTP proxy
//    configured fails with a plain error.
// Sets *proxy to the proxy URL, or to "" for a direct connection.
Error ProxyForURL(std::string_view url, const EnvLookup& getenv, std::string* proxy);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_PROXY_ENV_H_
