// The URL scope matcher: which addresses a pattern admits, decided on the
// parsed URL, and which pattern syntax is refused when compiling.

#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using platform::parse_url;
using platform::UrlPattern;

bool admits(const UrlPattern& pattern, const std::string& address) {
  const auto url = parse_url(address);
  EXPECT_TRUE(url) << address << " does not parse";
  return url && pattern.matches(*url);
}

TEST(UrlPattern, LoopbackScopeComponents) {
  const auto pattern = UrlPattern::compile("http://127.0.0.1:*/*");
  ASSERT_TRUE(pattern) << pattern.error();
  // Components the string leaves out are wildcards, the user name and
  // password included.
  const std::pair<UrlPattern::ComponentIndex, const char*> expected[] = {
      {UrlPattern::Protocol, "http"},      {UrlPattern::Username, "*"}, {UrlPattern::Password, "*"},
      {UrlPattern::Hostname, "127.0.0.1"}, {UrlPattern::Port, "*"},     {UrlPattern::Pathname, "/*"},
      {UrlPattern::Search, "*"},           {UrlPattern::Hash, "*"},
  };
  for (const auto& [component, text] : expected) {
    EXPECT_EQ(pattern->component_pattern(component), text) << component;
  }
}

TEST(UrlPattern, LoopbackScopeIsDecidedByTheParsedAddress) {
  const auto pattern = UrlPattern::compile("http://127.0.0.1:*/*");
  ASSERT_TRUE(pattern) << pattern.error();
  const struct {
    const char* address;
    bool admitted;
  } cases[] = {
      {"http://127.0.0.1:8090/status", true},
      {"http://127.0.0.1:5173/", true},
      {"http://127.0.0.1/", true},
      {"http://127.0.0.1:80/", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8090/api/chats/7?limit=5&q=a%20b#top", true},
      {"HTTP://127.0.0.1:8090/status", true},
      // IPv4 number forms all name 127.0.0.1.
      {"http://2130706433:8090/", true},
      {"http://0x7f.1/", true},
      {"http://0177.0.0.1/", true},
      {"http://127.1/", true},
      {"http://127.0.0.1.:8090/", true},
      // User info is not part of the host.
      {"http://evil.example@127.0.0.1:8090/", true},
      {"http://127.0.0.1@evil.example/", false},
      {"http://127.0.0.1:8090@evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.1%2eevil.example/", false},
      {"http://localhost:8090/status", false},
      {"https://127.0.0.1:8090/status", false},
      {"ws://127.0.0.1:8090/", false},
      {"http://127.0.0.2:8090/", false},
      {"http://[::1]:8090/", false},
      {"http://[::ffff:127.0.0.1]:8090/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admits(*pattern, c.address), c.admitted) << c.address;
  }
}

TEST(UrlPattern, LiteralComponentsAndWildcards) {
  const struct {
    const char* pattern;
    const char* address;
    bool admitted;
  } cases[] = {
      // A port that is given must be that port; one left out means the default port.
      {"http://127.0.0.1:8090/*", "http://127.0.0.1:8090/x", true},
      {"http://127.0.0.1:8090/*", "http://127.0.0.1:8091/x", false},
      {"http://127.0.0.1:8090/*", "http://127.0.0.1/x", false},
      {"http://127.0.0.1/*", "http://127.0.0.1:80/x", true},
      {"http://127.0.0.1/*", "http://127.0.0.1:8090/x", false},
      {"http://127.0.0.1:80/*", "http://127.0.0.1/x", true},
      // Absent, empty or "/" paths, queries and fragments match anything.
      {"http://127.0.0.1:*", "http://127.0.0.1:1/a/b?c#d", true},
      {"http://127.0.0.1:*/", "http://127.0.0.1:1/a/b", true},
      {"http://127.0.0.1:*/status", "http://127.0.0.1:1/status?x=1#f", true},
      {"http://127.0.0.1:*/status", "http://127.0.0.1:1/status/more", false},
      {"http://127.0.0.1:*/status?a=1", "http://127.0.0.1:1/status?a=1", true},
      {"http://127.0.0.1:*/status?a=1", "http://127.0.0.1:1/status?a=2", false},
      {"http://127.0.0.1:*/a/*/c", "http://127.0.0.1/a/b/c", true},
      {"http://127.0.0.1:*/a/*/c", "http://127.0.0.1/a/c", false},
      {"http://127.0.0.1:*/a b/*", "http://127.0.0.1/a%20b/x", true},
      {"http://127.0.0.1:*/a/../b/*", "http://127.0.0.1/b/x", true},
      {"https://*.example.com/api/*", "https://a.b.example.com/api/v1", true},
      {"https://*.example.com/api/*", "https://example.com/api/v1", false},
      {"https://*.example.com/api/*", "https://a.example.com/other", false},
      {"https://*.example.com/api/*", "https://evil.com/.example.com/api/x", false},
      // Literal hosts are read the way the parser reads hosts.
      {"http://LOCALHOST:*/*", "http://localhost/", true},
      {"http://0x7f.1:*/*", "http://127.0.0.1/", true},
      {"http://[0\\:0\\:\\:1]:*/*", "http://[::1]:8090/", true},
      // ":pw" would be a named group; the separator is written "\\:".
      {"http://user\\:pw@127.0.0.1:*/*", "http://user:pw@127.0.0.1/", true},
      {"http://user\\:pw@127.0.0.1:*/*", "http://127.0.0.1/", false},
      {"http://user\\:pw@127.0.0.1:*/*", "http://user:other@127.0.0.1/", false},
      {"http*://127.0.0.1:*/*", "https://127.0.0.1/", true},
      {"data:*", "data:text/plain,x", true},
      {"data:*", "http://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.address);
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(admits(*pattern, c.address), c.admitted);
  }
}

TEST(UrlPattern, UnsupportedSyntaxIsRefusedWhenCompiling) {
  const struct {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"http://127.0.0.1:*/:name", "named groups are not supported in URL patterns"},
      {"http://:host.example/*", "named groups are not supported in URL patterns"},
      {"http://127.0.0.1:*/(\\d+)", "regular expression groups are not supported in URL patterns"},
      {"http://127.0.0.1:*/*?", "modifiers are not supported in URL patterns"},
      {"http://127.0.0.1:*/**", "modifiers are not supported in URL patterns"},
      {"http://127.0.0.1:*/a+", "modifiers are not supported in URL patterns"},
      {"http://{a.}?example.com/*", "groups are not supported in URL patterns"},
      {"http://127.0.0.1:*/a}", "invalid URL pattern syntax"},
      {"http://[::1]:*/*", "invalid URL pattern syntax"},  // a colon in a host is written "\\:"
      {"http://127.0.0.1:*/a\\", "invalid URL pattern syntax"},
      {"/relative/*", "a URL pattern needs a scheme: /relative/*"},
      {"http://127.0.0.1:99999/*", "URL pattern text is not valid in its URL component: 99999"},
      {"http://127.0.0.1:80x/*", "URL pattern text is not valid in its URL component: 80x"},
      {"http://exa%20mple.com/*", "URL pattern text is not valid in its URL component: exa%20mple.com"},
      {"1http://127.0.0.1/*", "URL pattern text is not valid in its URL component: 1http"},
      {"http://127.0.0.1:*/*../../x", "URL pattern text is not valid in its URL component: ../../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(pattern);
    EXPECT_EQ(pattern.error(), c.error);
  }
}

}  // namespace
