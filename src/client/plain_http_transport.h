#ifndef SEDGEWAY_CLIENT_PLAIN_HTTP_TRANSPORT_H_
#define SEDGEWAY_CLIENT_PLAIN_HTTP_TRANSPORT_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "client/http_client.h"
#include "client/proxy_env.h"

namespace sedgeway {

// True when a request to `url` may go by the plain transport: the scheme is
// http (any letter case), the host is "localhost" (any letter case) or a
// loopback IP literal (127.0.0.0/8, [::1]), and ProxyForURL, given `getenv`,
// chooses a direct connection.
bool SuitsPlainHttp(std::string_view url, const EnvLookup& getenv);

// A transport for plain http on POSIX sockets, without libcurl or TLS, for the
// addresses SuitsPlainHttp accepts (it can reach others, but resolves host
// names with the blocking system resolver and ignores proxies: callers route).
//
// Like the libcurl transport: each attempt (connecting, sending, every
// redirect hop, the header fields and the reading of the body) is limited to
// `attempt_limit` (none when zero or less); the request's context ends a
// blocked connect, send or receive at once and its deadline is honoured;
// errors read "Post \"<url>\": <reason>" with Go's reasons; gzip is asked for
// and decoded (zlib is loaded when the first gzip answer arrives), and the
// Content-Encoding and Content-Length fields of a decoded answer are removed;
// interim (1xx) answers are skipped. One connection per request, closed with
// the body.
//
// Redirects (301, 302, 303 turn the request into a GET without body; 307 and
// 308 resend it) are followed up to 10 while their targets suit the plain
// transport. Any other 3xx with a Location field, and a redirect elsewhere,
// is handed back as the response, body unread, for the caller to send the
// request by a transport that can follow it.
//
// https URLs fail with "unsupported protocol scheme". The transport holds no
// state between requests and may be used from several threads.
std::unique_ptr<HTTPClient> NewPlainHttpTransport(std::chrono::nanoseconds attempt_limit);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLIENT_PLAIN_HTTP_TRANSPORT_H_
