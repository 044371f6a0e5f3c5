#ifndef SEDGEWAY_BASE_FORMAT_URL_H_
#define SEDGEWAY_BASE_FORMAT_URL_H_

#include <string>
#include <string_view>

namespace sedgeway {

// A parsed URL reference:
//
//   [scheme:][//[userinfo@]host][/]path[?query][#fragment]
//   scheme:opaque[?query][#fragment]
//
// The password of the user information is deliberately not kept.
struct URL {
  std::string scheme;     // lower-cased; empty for a relative reference
  std::string opaque;     // "scheme:opaque" forms (no "/" after the scheme)
  bool has_user = false;  // "userinfo@" was present (even an empty one)
  std::string username;   // unescaped
  bool has_password = false;
  std::string host;          // "host" or "host:port"; an IPv6 literal keeps its brackets
  bool omit_host = false;    // "scheme:/path" without an authority
  std::string path;          // unescaped
  bool force_query = false;  // a lone "?" ends the text before any fragment
  std::string raw_query;     // as written, without the "?"
  std::string fragment;      // unescaped, without the "#"
};

// Parses an absolute URL or a relative reference with the rules of Go's
// net/url.Parse (RFC 3986 with Go's leniencies): scheme, opaque part, user
// information, host with port and bracketed IPv6 checks (ports are checked
// from the first colon for http and https), path, raw query and fragment;
// percent escapes are checked and decoded. Control characters before the
// fragment are refused.
//
// Returns true and fills *out on success. On failure returns false, leaves
// *out unspecified and sets *error to Go's text, for example
//   parse "http://a b": invalid character " " in host name
// except that any password in the text is shown as "xxxxx", so the error can be
// printed safely.
bool ParseURL(std::string_view raw, URL* out, std::string* error);

// The scheme that starts raw, lower-cased, as Go's url.getScheme reads it:
// a letter, then letters, digits, "+", "-" or ".", up to a ":". "" when the
// text has none; *missing is set when the text starts with ":".
std::string URLScheme(std::string_view raw, bool* missing);

// raw with the password of its user information ("scheme://user:secret@host")
// replaced by "xxxxx", like Go's URL.Redacted. Works on texts that do not parse
// too; other texts come back unchanged.
std::string RedactURLPassword(std::string_view raw);

// `text` with the password of every URL in it redacted as RedactURLPassword
// does: each "scheme://..." up to the next blank, quote, angle bracket or
// control character. For texts that may quote a URL (log lines, errors,
// messages of libraries).
std::string RedactURLPasswords(std::string_view text);

// `text` with every copy of the known address `url` shown as
// RedactURLPassword(url) shows it, also where the password holds characters
// that end a URL in text (blanks, quotes) and so escape RedactURLPasswords.
// For messages of libraries that may quote an address they were given.
std::string RedactKnownURLPassword(std::string_view text, std::string_view url);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_URL_H_
