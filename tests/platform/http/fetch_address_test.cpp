/*
 * Checks admit_fetch_address against scopes built by compile_url_scope from allow and deny
 * patterns. Each outcome is either the normalised href that is handed on or the refusal text.
 * Unsupported schemes are refused before the scope is consulted, and a data: address passes though
 * the scope names only http. The scope sees the address after normalisation, so differently
 * written forms of the same address match alike.
 */
#include "platform/http/fetch_address.h"

#include <gtest/gtest.h>

namespace {

using platform::admit_fetch_address;
using platform::compile_url_scope;

// The pattern fixes scheme and host and leaves port and path open with '*'. Admitted addresses
// come back normalised: scheme lower-cased, default port 80 dropped, ".." resolved, and a hex host
// octet rewritten as dotted decimal. A local host name, https, a longer host that starts with the
// address, and the address placed as user info before '@' all fail the scope.
TEST(FetchAddress, LocalApiScopeAdmitsOnlyPlainHttpOnTheLoopbackAddress) {
  auto scope = compile_url_scope({"http://127.0.0.1:*/*"}, {});
  ASSERT_TRUE(scope.ok()) << scope.error();
  struct Case {
    const char* address;
    const char* outcome;  // the href handed on, or the refusal
  };
  const Case cases[] = {
      {"http://127.0.0.1:8090/status", "http://127.0.0.1:8090/status"},
      {"http://127.0.0.1:9999/chat/history/a%20b?x=1", "http://127.0.0.1:9999/chat/history/a%20b?x=1"},
      {"http://127.0.0.1/", "http://127.0.0.1/"},
      {"HTTP://127.0.0.1:80/a/../b", "http://127.0.0.1/b"},
      {"http://0x7f.0.0.1:8090/", "http://127.0.0.1:8090/"},
      {"http://localhost:8090/status", "url not allowed on the configured scope: http://localhost:8090/status"},
      {"https://127.0.0.1:8090/status", "url not allowed on the configured scope: https://127.0.0.1:8090/status"},
      {"http://127.0.0.1.evil.example/", "url not allowed on the configured scope: http://127.0.0.1.evil.example/"},
      {"http://127.0.0.1@evil.example/", "url not allowed on the configured scope: http://127.0.0.1@evil.example/"},
      {"http://example.com/", "url not allowed on the configured scope: http://example.com/"},
      {"ftp://127.0.0.1/", "scheme ftp not supported"},
      {"file:///etc/passwd", "scheme file not supported"},
      {"data:,ok", "data:,ok"},
      {"not a url", "invalid URL: not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto url = admit_fetch_address(c.address, *scope);
    // One string per case, so a success and a refusal are compared against the same column of the
    // table.
    EXPECT_EQ(url.ok() ? url->href() : url.error(), c.outcome);
  }
}

TEST(FetchAddress, DenyEntriesWinAndAnEmptyAllowListAdmitsNothing) {
  // The deny pattern lies inside the allow pattern, so a path under /secret/ matches both and is
  // refused while /open is admitted.
  auto scope = compile_url_scope({"http://127.0.0.1:*/*"}, {"http://127.0.0.1:*/secret/*"});
  ASSERT_TRUE(scope.ok()) << scope.error();
  EXPECT_TRUE(admit_fetch_address("http://127.0.0.1:8090/open", *scope).ok());
  EXPECT_EQ(admit_fetch_address("http://127.0.0.1:8090/secret/x", *scope).error(),
            "url not allowed on the configured scope: http://127.0.0.1:8090/secret/x");

  // With no allow entry nothing matches, not even an address the first scope admits.
  auto empty = compile_url_scope({}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(admit_fetch_address("http://127.0.0.1:8090/status", *empty).ok());
}

}  // namespace
