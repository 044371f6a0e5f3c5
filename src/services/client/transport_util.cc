/*
 * Holds the stateless HTTP rules around a request: what may be sent, how field names and errors
 * are written, and which fields describe a gzip body. CheckRequest reports its first objection as
 * text, which TransportError can wrap with the address.
 */
#include "services/client/transport_util.h"

#include <algorithm>

#include "base/format/text.h"
#include "base/format/url.h"

namespace sedgeway {

std::string CanonicalHeaderKey(std::string_view name) {
  static constexpr std::string_view kTokenPunct = "!#$%&'*+-.^_`|~";
  std::string out(name);
  for (char c : out) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenPunct.find(c) == std::string_view::npos) return out;
  }
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Set after each character, so the letter following a hyphen is raised and the others lowered:
    // "x-REQUEST-id" becomes "X-Request-Id".
    upper = c == '-';
  }
  return out;
}

std::string_view TrimHeaderSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

Error TransportError(std::string_view url, std::string_view reason) {
  return Error::Plain("Post " + GoQuote(RedactURLPassword(url)) + ": " +
                      RedactURLPasswords(reason));
}

std::string CheckRequest(const HTTPRequest& request) {
  using namespace std::string_view_literals;
  if (request.method != "POST") return "net/http: unsupported method " + GoQuote(request.method);
  bool missing = false;
  std::string scheme = URLScheme(request.url, &missing);
  if (missing) return "missing protocol scheme";
  if (scheme != "http" && scheme != "https") {
    return "unsupported protocol scheme " + GoQuote(scheme);
  }
  for (const auto& [name, value] : request.headers) {
    // The sv suffix keeps the embedded zero byte and what follows it in the set; as a plain C
    // string it would end there and let blanks and tabs through.
    if (name.empty() || name.find_first_of(":\r\n\0 \t"sv) != std::string::npos) {
      return "net/http: invalid header field name " + GoQuote(name);
    }
    if (value.find_first_of("\r\n\0"sv) != std::string::npos) {
      return "net/http: invalid header field value for " + GoQuote(name);
    }
  }
  return "";
}

bool IsGzipEncoded(const std::vector<Header>& headers) {
  auto ce = std::find_if(headers.begin(), headers.end(), [](const Header& h) {
    return EqualFoldASCII(h.first, "Content-Encoding");
  });
  // Just the first Content-Encoding field is looked at, and its whole value must match, so a list
  // such as "gzip, br" gives false.
  return ce != headers.end() && EqualFoldASCII(ce->second, "gzip");
}

void DropEncodingFields(std::vector<Header>* headers) {
  std::erase_if(*headers, [](const Header& h) {
    return EqualFoldASCII(h.first, "Content-Encoding") || EqualFoldASCII(h.first, "Content-Length");
  });
}

}  // namespace sedgeway
