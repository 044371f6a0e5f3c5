/*
 * Checks the choice of proxy with environments held in maps, so the variables of the running
 * process play no part. The first test walks a table of environment, URL and expected proxy,
 * building a lookup for each row. The second keeps one map and changes it between calls to show
 * which requests the CGI refusal touches.
 */
#include "services/client/proxy_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sedgeway {
namespace {

struct ProxyCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string url;
  std::string want;  // "" for a direct connection
};

TEST(ProxyForURLTest, FollowsGoEnvironmentRules) {
  const std::string p = "http://proxy:3128";
  const ProxyCase cases[] = {
      {"no variables", {}, "https://logs.example.com/api", ""},
      {"https proxy", {{"HTTPS_PROXY", p}}, "https://logs.example.com/api", p},
      {"lower-case https proxy", {{"https_proxy", p}}, "https://logs.example.com/api", p},
      {"upper case wins",
       {{"HTTPS_PROXY", p}, {"https_proxy", "http://other:1"}},
       "https://logs.example.com/api",
       p},
      {"http proxy not used for https", {{"HTTP_PROXY", p}}, "https://logs.example.com/api", ""},
      {"http proxy", {{"http_proxy", p}}, "http://logs.example.com/api", p},
      {"no scheme means http", {{"HTTPS_PROXY", "proxy:3128"}}, "https://a.example.com/", p},
      {"socks kept",
       {{"HTTPS_PROXY", "socks5://s:1080"}},
       "https://a.example.com/",
       "socks5://s:1080"},
      {"localhost", {{"HTTP_PROXY", p}}, "http://localhost:8080/api", ""},
      {"loopback v4", {{"HTTP_PROXY", p}}, "http://127.3.2.1/api", ""},
      {"loopback v6", {{"HTTPS_PROXY", p}}, "https://[::1]:8443/api", ""},
      {"non-loopback ip", {{"HTTPS_PROXY", p}}, "https://10.0.0.1/api", p},
      {"no_proxy star", {{"HTTPS_PROXY", p}, {"NO_PROXY", "*"}}, "https://x.example.com/", ""},
      {"no_proxy host and subdomains",
       {{"HTTPS_PROXY", p}, {"no_proxy", "example.com"}},
       "https://logs.EXAMPLE.com/api",
       ""},
      {"no_proxy host itself",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", " other.org , example.com "}},
       "https://example.com/api",
       ""},
      {"no_proxy suffix is not a domain",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "ample.com"}},
       "https://example.com/",
       p},
      {"no_proxy leading dot skips the host itself",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", ".example.com"}},
       "https://example.com/",
       p},
      {"no_proxy star dot",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "*.example.com"}},
       "https://a.example.com/",
       ""},
      {"no_proxy port matches",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "example.com:443"}},
       "https://example.com/",
       ""},
      {"no_proxy port differs",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "example.com:8443"}},
       "https://example.com/",
       p},
      {"no_proxy ip", {{"HTTPS_PROXY", p}, {"NO_PROXY", "10.0.0.1"}}, "https://10.0.0.1/", ""},
      {"no_proxy cidr",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "10.0.0.0/8"}},
       "https://10.20.30.40:9/",
       ""},
      {"no_proxy cidr miss",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "10.0.0.0/8"}},
       "https://11.0.0.1/",
       p},
      {"no_proxy v6 cidr",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "fd00::/8"}},
       "https://[fd12::1]/",
       ""},
      {"user info ignored",
       {{"HTTPS_PROXY", p}, {"NO_PROXY", "example.com"}},
       "https://u:pw@example.com/",
       ""},
  };
  for (const ProxyCase& tc : cases) {
    // Names the row in any failure message; without it the checks below would not tell which of
    // the rows failed.
    SCOPED_TRACE(tc.name);
    auto env = [&](const char* name) {
      auto it = tc.env.find(name);
      // A missing name must read as an empty text, which is what EnvLookup promises for an unset
      // variable.
      return it == tc.env.end() ? std::string() : it->second;
    };
    // Starts with a value no row expects, so a direct connection passes only if ProxyForURL really
    // cleared it.
    std::string proxy = "unset";
    ASSERT_TRUE(ProxyForURL(tc.url, env, &proxy).ok());
    EXPECT_EQ(proxy, tc.want);
  }
}

TEST(ProxyForURLTest, RefusesHTTPProxyUnderCgi) {
  std::map<std::string, std::string> env = {{"HTTP_PROXY", "http://proxy:3128"},
                                            {"REQUEST_METHOD", "GET"}};
  // The map is captured by reference, so the later changes to env are seen by the same lookup. The
  // count comes first because env[name] alone would insert an empty entry for each name asked for.
  auto lookup = [&](const char* name) { return env.count(name) ? env[name] : std::string(); };
  std::string proxy;
  Error err = ProxyForURL("http://logs.example.com/api", lookup, &proxy);
  EXPECT_EQ(err.Text(),
            "refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy");
  // https requests are unaffected, and so are requests without an HTTP proxy.
  env["HTTPS_PROXY"] = "http://secure:3128";
  EXPECT_TRUE(ProxyForURL("https://logs.example.com/api", lookup, &proxy).ok());
  EXPECT_EQ(proxy, "http://secure:3128");
  // REQUEST_METHOD is still set, but with no HTTP proxy configured the refusal is not reached.
  // HTTPS_PROXY does not serve http URLs, so the proxy left by the previous call must be replaced
  // by an empty text.
  env.erase("HTTP_PROXY");
  EXPECT_TRUE(ProxyForURL("http://logs.example.com/api", lookup, &proxy).ok());
  EXPECT_EQ(proxy, "");
}

}  // namespace
}  // namespace sedgeway
