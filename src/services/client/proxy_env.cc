/*
 * Decides from environment variables whether a request URL is sent through a proxy or directly.
 * ProxyForURL picks the variable by scheme, cuts host and port out of the URL and passes them with
 * the exception list to UseProxy, which parses that list afresh on each call and stops at the
 * first entry that matches. Addresses are brought into a single 16-byte form first, so IPv4 and
 * IPv6 share the same comparison code. No state is kept between calls.
 */
#include "services/client/proxy_env.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/format/text.h"
#include "platform/os/address.h"

namespace sedgeway {
namespace {

// An IP address in its 16-byte form; IPv4 addresses (and IPv4-mapped IPv6
// ones) are ::ffff:a.b.c.d with v4 set.
struct Ip {
  std::array<uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<Ip> ParseIp(std::string_view text) {
  std::string s(text);
  Ip ip;
  std::array<uint8_t, 4> v4;
  if (ParseIPv4(s, &v4)) {
    ip.bytes[10] = ip.bytes[11] = 0xff;
    for (int i = 0; i < 4; ++i) ip.bytes[12 + i] = v4[i];
    ip.v4 = true;
    return ip;
  }
  if (ParseIPv6(s, &ip.bytes)) {
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    ip.v4 = std::equal(kMapped, kMapped + 12, ip.bytes.begin());
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const Ip& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

// The first `bits` bits of both addresses agree.
bool PrefixMatches(const Ip& a, const Ip& b, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // With 12 bits the first byte is compared whole and the second under 0xff << 4, cut to 0xf0 by
    // the cast. With 0 bits the loop never runs and any two addresses match.
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

struct Cidr {
  Ip net;
  int bits = 0;  // prefix length over the 16-byte form
};

std::optional<Cidr> ParseCidr(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<Ip> ip = ParseIp(text.substr(0, slash));
  std::string_view len = text.substr(slash + 1);
  // At most three digits are let through, so n stays at 999 or below and cannot overflow.
  if (!ip || len.empty() || len.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : len) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  bool v4_text = text.substr(0, slash).find(':') == std::string_view::npos;
  if (n > (v4_text ? 32 : 128)) return std::nullopt;
  return Cidr{*ip, v4_text ? 96 + n : n};
}

// Go's net.SplitHostPort: "host:port" or "[host]:port"; false when there is no
// port or the host holds a colon outside brackets.
bool SplitHostPort(std::string_view s, std::string_view* host, std::string_view* port) {
  if (!s.empty() && s.front() == '[') {
    size_t end = s.find(']');
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != ':') return false;
    *host = s.substr(1, end - 1);
    *port = s.substr(end + 2);
    return port->find_first_of("[]") == std::string_view::npos;
  }
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  *host = s.substr(0, colon);
  *port = s.substr(colon + 1);
  return host->find_first_of(":[]") == std::string_view::npos &&
         port->find_first_of("[]") == std::string_view::npos;
}

// One parsed list entry. ParseNoProxy fills just one of all, cidr, ip and domain, and UseProxy
// tests them in that order.
struct Exception {
  bool all = false;
  std::optional<Ip> ip;      // a single address
  std::optional<Cidr> cidr;  // a range (any port)
  std::string domain;        // ".example.com"
  bool match_host = false;   // also "example.com" itself
  std::string port;          // "" for any port
};

std::vector<Exception> ParseNoProxy(std::string_view no_proxy) {
  std::vector<Exception> out;
  for (std::string_view piece : Split(no_proxy, ',')) {
    std::string p = ToLowerASCII(TrimSpace(piece));
    if (p.empty()) continue;
    // A star anywhere in the list makes the other entries pointless, so those already collected
    // are dropped.
    if (p == "*") return {Exception{.all = true}};
    // Ranges are tried before the port is split off, because the last colon of "fd00::/8" would
    // otherwise be taken for the start of a port.
    if (auto cidr = ParseCidr(p)) {
      out.push_back(Exception{.cidr = cidr});
      continue;
    }
    std::string_view host = p, port;
    if (SplitHostPort(p, &host, &port) && host.empty()) continue;
    if (auto ip = ParseIp(host)) {
      out.push_back(Exception{.ip = ip, .port = std::string(port)});
      continue;
    }
    if (host.empty()) continue;
    // "*.example.com" becomes ".example.com", and the dot now in front turns match_host off below.
    if (host.starts_with("*.")) host.remove_prefix(1);
    Exception e{.port = std::string(port)};
    e.match_host = host.front() != '.';
    // The domain is stored with its leading dot in both cases, which keeps "ample.com" from
    // matching "example.com" by suffix.
    e.domain = e.match_host ? "." + std::string(host) : std::string(host);
    out.push_back(std::move(e));
  }
  return out;
}

// Whether a request to host:port goes through the proxy.
bool UseProxy(std::string_view raw_host, std::string_view port, std::string_view no_proxy) {
  if (raw_host == "localhost") return false;
  std::optional<Ip> ip = ParseIp(raw_host);
  if (ip && IsLoopback(*ip)) return false;
  std::string host = ToLowerASCII(TrimSpace(raw_host));
  for (const Exception& e : ParseNoProxy(no_proxy)) {
    if (e.all) return false;
    if (e.cidr) {
      // The v4 flags must agree because mapped bytes alone would let an IPv6 range such as ::/0
      // take in IPv4 addresses.
      if (ip && ip->v4 == e.cidr->net.v4 && PrefixMatches(*ip, e.cidr->net, e.cidr->bits)) {
        return false;
      }
      // This must not fall through: an address or range entry has an empty domain, and every host
      // ends with an empty text, so the suffix test would match anything.
      continue;
    }
    bool port_ok = e.port.empty() || e.port == port;
    if (e.ip) {
      if (ip && ip->bytes == e.ip->bytes && port_ok) return false;
      continue;
    }
    bool host_ok = std::string_view(host).ends_with(e.domain) ||
                   (e.match_host && host == std::string_view(e.domain).substr(1));
    if (host_ok && port_ok) return false;
  }
  return true;
}

// A variable set to an empty text counts as unset, so the lower-case name is then tried.
std::string EnvAny(const EnvLookup& getenv, const char* upper, const char* lower) {
  std::string v = getenv(upper);
  return v.empty() ? getenv(lower) : v;
}

}  // namespace

Error ProxyForURL(std::string_view url, const EnvLookup& getenv, std::string* proxy) {
  // Cleared up front, so each early return below, errors included, leaves a direct connection in
  // *proxy.
  proxy->clear();
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return Error();
  std::string scheme = ToLowerASCII(url.substr(0, sep));
  std::string configured;
  if (scheme == "https") {
    configured = EnvAny(getenv, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    configured = EnvAny(getenv, "HTTP_PROXY", "http_proxy");
    if (!configured.empty() && !getenv("REQUEST_METHOD").empty()) {
      return Error::Plain(
          "refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy");
    }
  }
  if (configured.empty()) return Error();

  // The authority: after "://", up to the path, query or fragment, without
  // user information.
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (!SplitHostPort(authority, &host, &port)) {
    // A failed split may already have written to host and port, so both are set again. This branch
    // also serves "[::1]" without a port, which loses its brackets so that ParseIp can read it.
    host = authority;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    port = "";
  }
  std::string port_text(port.empty() ? (scheme == "https" ? "443" : "80") : port);
  if (!UseProxy(host, port_text, EnvAny(getenv, "NO_PROXY", "no_proxy"))) return Error();

  size_t scheme_end = configured.find("://");
  bool has_host = scheme_end != std::string::npos && scheme_end > 0 &&
                  scheme_end + 3 < configured.size() && configured[scheme_end + 3] != '/';
  *proxy = has_host ? configured : "http://" + configured;
  return Error();
}

}  // namespace sedgeway
