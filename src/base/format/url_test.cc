#include "base/format/url.h"

#include <gtest/gtest.h>

#include <string>

namespace sedgeway {
namespace {

TEST(ParseURLTest, SplitsTheParts) {
  URL u;
  std::string err;
  ASSERT_TRUE(ParseURL("HTTPS://[fe80::1%25en0]:8443/a%20b?x=1&y#frag%21", &u, &err)) << err;
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.host, "[fe80::1%en0]:8443");
  EXPECT_EQ(u.path, "/a b");
  EXPECT_EQ(u.raw_query, "x=1&y");
  EXPECT_EQ(u.fragment, "frag!");
  EXPECT_FALSE(u.has_user);

  ASSERT_TRUE(ParseURL("http://me:secret@host/", &u, &err)) << err;
  EXPECT_TRUE(u.has_user);
  EXPECT_TRUE(u.has_password);
  EXPECT_EQ(u.username, "me");
  EXPECT_EQ(u.host, "host");

  // A lone "?" or "#" leaves the query and fragment empty.
  ASSERT_TRUE(ParseURL("https://host/?#", &u, &err)) << err;
  EXPECT_TRUE(u.force_query);
  EXPECT_EQ(u.raw_query, "");
  EXPECT_EQ(u.fragment, "");
}

TEST(ParseURLTest, RelativeAndOpaqueForms) {
  struct Case {
    const char* raw;
    const char* scheme;
    const char* opaque;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"app.example.com", "", "", "", "app.example.com"},  // no scheme: a relative path
      {"//host:80/p", "", "", "host:80", "/p"},
      {"///p", "", "", "", "///p"},
      {"mailto:someone@example.com", "mailto", "someone@example.com", "", ""},
      {"http:/only/path", "http", "", "", "/only/path"},
      {"*", "", "", "", "*"},
      {"", "", "", "", ""},
      // Other schemes keep the host list leniency; the last colon starts the port.
      {"mongodb://a:1,b:2/db", "mongodb", "", "a:1,b:2", "/db"},
  };
  for (const Case& c : cases) {
    URL u;
    std::string err;
    ASSERT_TRUE(ParseURL(c.raw, &u, &err)) << c.raw << ": " << err;
    EXPECT_EQ(u.scheme, c.scheme) << c.raw;
    EXPECT_EQ(u.opaque, c.opaque) << c.raw;
    EXPECT_EQ(u.host, c.host) << c.raw;
    EXPECT_EQ(u.path, c.path) << c.raw;
  }
}

TEST(ParseURLTest, ErrorTexts) {
  struct Case {
    std::string raw;
    const char* error;
  };
  const Case cases[] = {
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"http://a b", R"(parse "http://a b": invalid character " " in host name)"},
      {"http://a\x01/", R"(parse "http://a\x01/": net/url: invalid control character in URL)"},
      {"http://a\x7f", R"(parse "http://a\x7f": net/url: invalid control character in URL)"},
      {"http://host:port", R"(parse "http://host:port": invalid port ":port" after host)"},
      {"https://host:80:90", R"(parse "https://host:80:90": invalid port ":80:90" after host)"},
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
      {"http://x[::1]", R"(parse "http://x[::1]": invalid IP-literal)"},
      {"http://[127.0.0.1]", R"(parse "http://[127.0.0.1]": invalid IP-literal)"},
      {"http://[::g]",
       R"(parse "http://[::g]": invalid host: ParseAddr("::g"): each colon-separated field must have at least one digit (at "g"))"},
      {"http://[1:2:3:4:5:6:7:8:9]",
       R"(parse "http://[1:2:3:4:5:6:7:8:9]": invalid host: ParseAddr("1:2:3:4:5:6:7:8:9"): trailing garbage after address (at "9"))"},
      {"http://[::1.2.3.256]",
       R"(parse "http://[::1.2.3.256]": invalid host: ParseAddr("::1.2.3.256"): ParseAddr("1.2.3.256"): IPv4 field has value >255 (at "1.2.3.256"))"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
      {"http://h/a%2", R"(parse "http://h/a%2": invalid URL escape "%2")"},
      // A bad fragment quotes the whole text, fragment included.
      {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://us er@h", R"(parse "http://us er@h": net/url: invalid userinfo)"},
  };
  for (const Case& c : cases) {
    URL u;
    std::string err;
    EXPECT_FALSE(ParseURL(c.raw, &u, &err)) << c.raw;
    EXPECT_EQ(err, c.error) << c.raw;
  }
}

// The error texts reach the terminal, so a password in the address must never
// appear in them, whichever part of the parse fails.
TEST(ParseURLTest, ErrorsNeverShowThePassword) {
  struct Case {
    std::string raw;
    const char* error;
  };
  const Case cases[] = {
      {"http://me:s3cret@a b/",
       R"(parse "http://me:xxxxx@a b/": invalid character " " in host name)"},
      {"http://me:s3%zzcret@host", R"(parse "http://me:xxxxx@host": invalid URL escape "xxxxx")"},
      {"://me:s3cret@host", R"(parse "://me:xxxxx@host": missing protocol scheme)"},
      {"http://me:s3cret@host\x01",
       R"(parse "http://me:xxxxx@host\x01": net/url: invalid control character in URL)"},
      // An unescaped "#" cuts the password short; the pieces quoted are still masked.
      {"http://me:s3#cret@host", R"(parse "http://me:xxxxx": invalid port ":xxxxx" after host)"},
      {"http://me:s3cret@host/%zz",
       R"(parse "http://me:xxxxx@host/%zz": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    URL u;
    std::string err;
    EXPECT_FALSE(ParseURL(c.raw, &u, &err)) << c.raw;
    EXPECT_EQ(err, c.error) << c.raw;
  }
}

TEST(RedactURLPasswordTest, MasksOnlyThePassword) {
  EXPECT_EQ(RedactURLPassword("https://me:s3cret@host/x?a=b"), "https://me:xxxxx@host/x?a=b");
  EXPECT_EQ(RedactURLPassword("https://me:@host"), "https://me:xxxxx@host");
  EXPECT_EQ(RedactURLPassword("https://me@host:443/"), "https://me@host:443/");
  EXPECT_EQ(RedactURLPassword("https://host:443/p@x"), "https://host:443/p@x");
  EXPECT_EQ(RedactURLPassword("not a url"), "not a url");
}

TEST(RedactURLPasswordsTest, MasksEveryURLInAText) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"no address here", "no address here"},
      {"Post \"https://me:pw@host/api/query\": EOF",
       "Post \"https://me:xxxxx@host/api/query\": EOF"},
      {"Unsupported proxy syntax in 'http://u:p%40ss@ho st:1': Bad hostname",
       "Unsupported proxy syntax in 'http://u:xxxxx@ho st:1': Bad hostname"},
      {"from http://a:1@x to socks5h://b:2@y, then <https://c:3@z/p@q>",
       "from http://a:xxxxx@x to socks5h://b:xxxxx@y, then <https://c:xxxxx@z/p@q>"},
      {"http://only-user@host and ftp://host:21/x stay",
       "http://only-user@host and ftp://host:21/x stay"},
      {"://u:p@h", "://u:xxxxx@h"},
      {"trailing ://", "trailing ://"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactURLPasswords(c.in), c.want) << c.in;
  }
}

// A library's message quoting the proxy it was given: a password with a blank
// or a quote ends the address for RedactURLPasswords, not for this.
TEST(RedactKnownURLPasswordTest, MasksEveryCopyOfTheAddress) {
  const std::string proxy = "http://u:a b'c@proxy:3128";
  EXPECT_EQ(RedactKnownURLPassword("Failed to connect to " + proxy + " twice: " + proxy, proxy),
            "Failed to connect to http://u:xxxxx@proxy:3128 twice: http://u:xxxxx@proxy:3128");
  EXPECT_EQ(RedactKnownURLPassword("no proxy named", proxy), "no proxy named");
  EXPECT_EQ(RedactKnownURLPassword("via http://proxy:3128", "http://proxy:3128"),
            "via http://proxy:3128");
  EXPECT_EQ(RedactKnownURLPassword("anything", ""), "anything");
}

TEST(URLSchemeTest, ReadsTheSchemeLikeGo) {
  const struct {
    const char* raw;
    const char* scheme;
    bool missing;
  } cases[] = {
      {"HTTPS://host", "https", false},
      {"svn+ssh://h", "svn+ssh", false},
      {"://host", "", true},
      {"1http://host", "", false},
      {"/relative:path", "", false},
      {"no-colon", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool missing = !c.missing;
    EXPECT_EQ(URLScheme(c.raw, &missing), c.scheme) << c.raw;
    EXPECT_EQ(missing, c.missing) << c.raw;
  }
}

}  // namespace
}  // namespace sedgeway
