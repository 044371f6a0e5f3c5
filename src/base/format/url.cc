#include "base/format/url.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/format/text.h"

namespace sedgeway {

namespace {

constexpr std::string_view kRedacted = "xxxxx";

// Which part of the URL a text comes from; each part allows different bytes.
enum class Part { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 3986's sub-delimiters: ! $ & ' ( ) * + , ; =
bool IsSubDelim(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether byte c must be percent-encoded in the given part.
bool ShouldEscape(unsigned char c, Part part) {
  if (IsAlnum(c)) return false;
  if (part == Part::kHost || part == Part::kZone) {
    // Sub-delimiters, ":" of the port, brackets of IPv6 literals, and the
    // characters that could only be written escaped, which hosts cannot do.
    if (IsSubDelim(c) ||
        std::string_view(":[]<>\"").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (part) {
        case Part::kPath:
          return c == '?';
        case Part::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (part == Part::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return IsAlnum(c) || IsSubDelim(c) ||
           std::string_view("-._:~%@").find(ch) != std::string_view::npos;
  });
}

std::string AddrError(std::string_view in, std::string_view msg, std::string_view at = {}) {
  std::string out = "ParseAddr(" + GoQuote(in) + "): ";
  out.append(msg);
  if (!at.empty()) out += " (at " + GoQuote(at) + ")";
  return out;
}

// Dotted-quad IPv4; returns the error text, empty on success.
std::string ParseIPv4(std::string_view s) {
  int val = 0, pos = 0, digits = 0;
  for (size_t i = 0; i < s.size(); i++) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (digits == 1 && val == 0) return AddrError(s, "IPv4 field has octet with leading zero");
      val = val * 10 + (c - '0');
      digits++;
      if (val > 255) return AddrError(s, "IPv4 field has value >255");
    } else if (c == '.') {
      if (i == 0 || i == s.size() - 1 || s[i - 1] == '.') {
        return AddrError(s, "IPv4 field must have at least one digit", s.substr(i));
      }
      if (pos == 3) return AddrError(s, "IPv4 address too long");
      pos++;
      val = 0;
      digits = 0;
    } else {
      return AddrError(s, "unexpected character", s.substr(i));
    }
  }
  if (pos < 3) return AddrError(s, "IPv4 address too short");
  return {};
}

// IPv6 with optional zone; returns the error text, empty on success.
std::string ParseIPv6(std::string_view in) {
  std::string_view s = in;
  if (const size_t pct = s.find('%'); pct != std::string_view::npos) {
    if (pct + 1 == s.size()) return AddrError(in, "zone must be a non-empty string");
    s = s.substr(0, pct);
  }
  int ellipsis = -1;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return {};
  }
  int i = 0;  // bytes of the address filled so far
  while (i < 16) {
    size_t off = 0;
    uint32_t acc = 0;
    for (; off < s.size() && HexDigitValue(s[off]) >= 0; off++) {
      acc = (acc << 4) + static_cast<uint32_t>(HexDigitValue(s[off]));
      if (acc > 0xFFFF) return AddrError(in, "IPv6 field has value >=2^16", s);
    }
    if (off == 0) {
      return AddrError(in, "each colon-separated field must have at least one digit", s);
    }
    if (off < s.size() && s[off] == '.') {
      if (ellipsis < 0 && i != 12) {
        return AddrError(in, "embedded IPv4 address must replace the final 2 fields of the address",
                         s);
      }
      if (i + 4 > 16) {
        return AddrError(
            in, "too many hex fields to fit an embedded IPv4 at the end of the address", s);
      }
      if (std::string err = ParseIPv4(s); !err.empty()) return AddrError(in, err, s);
      s = {};
      i += 4;
      break;
    }
    i += 2;
    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':') return AddrError(in, "unexpected character, want colon", s);
    if (s.size() == 1) return AddrError(in, "colon must be followed by more characters", s);
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return AddrError(in, "multiple :: in address", s);
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return AddrError(in, "trailing garbage after address", s);
  if (i < 16 && ellipsis < 0) return AddrError(in, "address string too short");
  if (i == 16 && ellipsis >= 0) {
    return AddrError(in, "the :: must expand to at least one field of zeros");
  }
  return {};
}

// An IPv4 or IPv6 address; returns the error text, empty on success.
std::string ParseAddr(std::string_view s, bool* is4) {
  *is4 = false;
  for (const char c : s) {
    if (c == '.') {
      *is4 = true;
      return ParseIPv4(s);
    }
    if (c == ':') return ParseIPv6(s);
    if (c == '%') return AddrError(s, "missing IPv6 address");
  }
  return AddrError(s, "unable to parse IP");
}

// Offsets [begin, end) of the password in "scheme://user:password@host/...".
// The authority is taken to run up to the first "/" (not "?" or "#"), so that
// a password holding those characters unescaped is still found.
std::optional<std::pair<size_t, size_t>> PasswordSpan(std::string_view raw) {
  const size_t first = raw.find_first_of("/?#");
  if (first == std::string_view::npos || raw.substr(first, 2) != "//") return std::nullopt;
  const size_t start = first + 2;
  size_t end = raw.find('/', start);
  if (end == std::string_view::npos) end = raw.size();
  const std::string_view authority = raw.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const size_t colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return std::make_pair(start + colon + 1, start + at);
}

// One run of the parser over one text. Every text quoted in an error is a
// piece of raw_ and is masked where it overlaps the password.
class Parser {
 public:
  explicit Parser(std::string_view raw) : raw_(raw), span_(PasswordSpan(raw)) {}

  bool Parse(URL* url, std::string* error) {
    const size_t hash = raw_.find('#');
    const std::string_view u = raw_.substr(0, hash);
    std::string inner;
    if (!ParseWithoutFragment(u, url, &inner)) {
      *error = "parse " + Quote(u) + ": " + inner;
      return false;
    }
    if (hash == std::string_view::npos) return true;
    if (!Unescape(raw_.substr(hash + 1), Part::kFragment, &url->fragment, &inner)) {
      *error = "parse " + Quote(raw_) + ": " + inner;
      return false;
    }
    return true;
  }

  // The piece with the password replaced by "xxxxx" where they overlap.
  std::string Masked(std::string_view piece) const {
    if (!span_ || !Contains(piece)) return std::string(piece);
    const size_t a = static_cast<size_t>(piece.data() - raw_.data());
    const size_t b = a + piece.size();
    const auto [ps, pe] = *span_;
    const bool overlaps = ps == pe ? (a <= ps && ps < b) : (a < pe && ps < b);
    if (!overlaps) return std::string(piece);
    std::string out(raw_.substr(a, ps > a ? ps - a : 0));
    out.append(kRedacted);
    const size_t right = std::min(b, pe);
    out.append(raw_.substr(right, b - right));
    return out;
  }

 private:
  bool Contains(std::string_view piece) const {
    return piece.data() >= raw_.data() && piece.data() + piece.size() <= raw_.data() + raw_.size();
  }
  bool Overlaps(std::string_view piece) const { return Masked(piece) != piece; }
  std::string Quote(std::string_view piece) const { return GoQuote(Masked(piece)); }

  bool ParseWithoutFragment(std::string_view u, URL* url, std::string* error) {
    if (std::any_of(u.begin(), u.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      *error = "net/url: invalid control character in URL";
      return false;
    }
    if (u == "*") {
      url->path = "*";
      return true;
    }
    bool missing = false;
    url->scheme = URLScheme(u, &missing);
    if (missing) {
      *error = "missing protocol scheme";
      return false;
    }
    std::string_view rest = url->scheme.empty() ? u : u.substr(url->scheme.size() + 1);

    if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
      url->force_query = true;
      rest.remove_suffix(1);
    } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
      url->raw_query = std::string(rest.substr(q + 1));
      rest = rest.substr(0, q);
    }

    if (!rest.starts_with('/')) {
      if (!url->scheme.empty()) {
        // A rootless path after a scheme is opaque ("mailto:x@y").
        url->opaque = std::string(rest);
        return true;
      }
      // A relative path whose first segment holds a colon would read as a
      // scheme; refuse it.
      if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        *error = "first path segment in URL cannot contain colon";
        return false;
      }
    }

    if ((!url->scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
      std::string_view authority = rest.substr(2);
      rest = {};
      if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
        rest = authority.substr(slash);
        authority = authority.substr(0, slash);
      }
      if (!ParseAuthority(authority, url, error)) return false;
    } else if (!url->scheme.empty() && rest.starts_with('/')) {
      url->omit_host = true;
    }
    return Unescape(rest, Part::kPath, &url->path, error);
  }

  bool ParseAuthority(std::string_view authority, URL* url, std::string* error) {
    const size_t at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (!ParseHost(url->scheme, host, &url->host, error)) return false;
    if (at == std::string_view::npos) return true;
    const std::string_view userinfo = authority.substr(0, at);
    if (!ValidUserinfo(userinfo)) {
      *error = "net/url: invalid userinfo";
      return false;
    }
    url->has_user = true;
    const size_t colon = userinfo.find(':');
    if (!Unescape(userinfo.substr(0, colon), Part::kUserPassword, &url->username, error)) {
      return false;
    }
    if (colon == std::string_view::npos) return true;
    std::string password;
    if (!Unescape(userinfo.substr(colon + 1), Part::kUserPassword, &password, error)) {
      return false;
    }
    url->has_password = true;
    return true;
  }

  bool ParseHost(std::string_view scheme, std::string_view host, std::string* out,
                 std::string* error) {
    const size_t open = host.rfind('[');
    if (open != std::string_view::npos && open > 0) {
      *error = "invalid IP-literal";
      return false;
    }
    if (open == 0) {
      const size_t close = host.rfind(']');
      if (close == std::string_view::npos) {
        *error = "missing ']' in host";
        return false;
      }
      const std::string_view colon_port = host.substr(close + 1);
      if (!ValidOptionalPort(colon_port)) {
        *error = "invalid port " + Quote(colon_port) + " after host";
        return false;
      }
      const std::string_view hostname = host.substr(1, close - 1);
      std::string unescaped;
      if (const size_t zone = hostname.find("%25"); zone != std::string_view::npos) {
        std::string zone_part;
        if (!Unescape(hostname.substr(0, zone), Part::kHost, &unescaped, error) ||
            !Unescape(hostname.substr(zone), Part::kZone, &zone_part, error)) {
          return false;
        }
        unescaped += zone_part;
      } else if (!Unescape(hostname, Part::kHost, &unescaped, error)) {
        return false;
      }
      // Only an IPv6 address may stand in brackets.
      bool is4 = false;
      if (std::string err = ParseAddr(unescaped, &is4); !err.empty()) {
        *error = Overlaps(hostname) ? "invalid host: ParseAddr(\"" + std::string(kRedacted) + "\")"
                                    : "invalid host: " + err;
        return false;
      }
      if (is4) {
        *error = "invalid IP-literal";
        return false;
      }
      *out = "[" + unescaped + "]" + std::string(colon_port);
      return true;
    }
    if (size_t colon = host.find(':'); colon != std::string_view::npos) {
      // More than one colon: http and https take the port from the first one
      // (so "a:b:80" is refused); other schemes keep Go's older leniency for
      // host lists such as "db1:5432,db2:5432".
      const size_t last = host.rfind(':');
      if (last != colon && scheme != "http" && scheme != "https") colon = last;
      const std::string_view colon_port = host.substr(colon);
      if (!ValidOptionalPort(colon_port)) {
        *error = "invalid port " + Quote(colon_port) + " after host";
        return false;
      }
    }
    return Unescape(host, Part::kHost, out, error);
  }

  // Decodes %XX escapes of one part; refuses malformed escapes and, in hosts,
  // characters that hosts cannot hold.
  bool Unescape(std::string_view s, Part part, std::string* out, std::string* error) const {
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '%') {
        if (HexValue(s, i + 1, 2) < 0) {
          *error = "invalid URL escape " + Quote(s.substr(i, 3));
          return false;
        }
        const std::string_view escape = s.substr(i, 3);
        // Hosts may escape only non-ASCII bytes, and "%25" in IPv6 zones.
        if (part == Part::kHost && HexDigitValue(s[i + 1]) < 8 && escape != "%25") {
          *error = "invalid URL escape " + Quote(escape);
          return false;
        }
        if (part == Part::kZone) {
          const auto v = static_cast<unsigned char>(HexValue(s, i + 1, 2));
          if (escape != "%25" && v != ' ' && ShouldEscape(v, Part::kHost)) {
            *error = "invalid URL escape " + Quote(escape);
            return false;
          }
        }
        i += 3;
        continue;
      }
      if ((part == Part::kHost || part == Part::kZone) && c < 0x80 && ShouldEscape(c, part)) {
        *error = "invalid character " + Quote(s.substr(i, 1)) + " in host name";
        return false;
      }
      i++;
    }
    out->clear();
    out->reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
      if (s[i] == '%') {
        out->push_back(static_cast<char>(HexValue(s, i + 1, 2)));
        i += 2;
      } else {
        out->push_back(s[i]);
      }
    }
    return true;
  }

  std::string_view raw_;
  std::optional<std::pair<size_t, size_t>> span_;
};

}  // namespace

bool ParseURL(std::string_view raw, URL* out, std::string* error) {
  *out = URL();
  return Parser(raw).Parse(out, error);
}

std::string URLScheme(std::string_view raw, bool* missing) {
  *missing = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter || (other && i > 0)) continue;
    if (c == ':') {
      *missing = i == 0;
      return ToLowerASCII(raw.substr(0, i));
    }
    return "";
  }
  return "";
}

std::string RedactURLPassword(std::string_view raw) { return Parser(raw).Masked(raw); }

std::string RedactKnownURLPassword(std::string_view text, std::string_view url) {
  const std::string shown = RedactURLPassword(url);
  if (url.empty() || shown == url) return std::string(text);
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(url); at != std::string_view::npos; at = text.find(url, copied)) {
    out.append(text.substr(copied, at - copied));
    out.append(shown);
    copied = at + url.size();
  }
  out.append(text.substr(copied));
  return out;
}

std::string RedactURLPasswords(std::string_view text) {
  constexpr std::string_view kSeparator = "://";
  size_t found = text.find(kSeparator);
  if (found == std::string_view::npos) return std::string(text);
  const auto in_scheme = [](char c) {
    return IsAlnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  };
  const auto ends_url = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= ' ' || b == 0x7F || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>';
  };
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // text before this is in out
  while (found != std::string_view::npos) {
    size_t start = found;
    while (start > copied && in_scheme(text[start - 1])) --start;
    size_t end = found + kSeparator.size();
    while (end < text.size() && !ends_url(text[end])) ++end;
    out.append(text.substr(copied, start - copied));
    out.append(RedactURLPassword(text.substr(start, end - start)));
    copied = end;
    found = text.find(kSeparator, end);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace sedgeway
