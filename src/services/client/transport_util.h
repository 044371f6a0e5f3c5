#ifndef SEDGEWAY_SERVICES_CLIENT_TRANSPORT_UTIL_H_
#define SEDGEWAY_SERVICES_CLIENT_TRANSPORT_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/errors/error.h"
#include "services/client/http_client.h"

namespace sedgeway {

// The HTTP side of the transport: checking requests, naming addresses in
// errors and presenting header fields as Go's net/http does. Addresses
// themselves are handled by platform/format/url.h.

// Go's textproto.CanonicalMIMEHeaderKey: "content-type" -> "Content-Type";
// names with characters outside a token stay as they are.
std::string CanonicalHeaderKey(std::string_view name);

// s without leading blanks and trailing blanks or line ends.
std::string_view TrimHeaderSpace(std::string_view s);

// Like Go's url.Error: "Post \"<url without password>\": <reason>", a plain
// error. Passwords of URLs are redacted in the address and in the reason (a
// library's message may quote the proxy or a redirect target).
Error TransportError(std::string_view url, std::string_view reason);

// Checks what every transport refuses before sending anything: a method other
// than POST, a missing or unsupported scheme (only http and https are
// spoken), header field names or values that would break the request framing.
// Returns "" when the request may be sent, else the reason, in Go's words.
std::string CheckRequest(const HTTPRequest& request);

// True when the fields say the body is gzip-encoded.
bool IsGzipEncoded(const std::vector<Header>& headers);

// Removes Content-Encoding and Content-Length, which describe the encoded
// form of a body that is handed over decoded.
void DropEncodingFields(std::vector<Header>* headers);

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_TRANSPORT_UTIL_H_
