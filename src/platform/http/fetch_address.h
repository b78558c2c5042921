#pragma once
// The address test of the HTTP bridge: an address is parsed with our WHATWG
// parser and tested against the URL scope, and only the parsed form goes on
// to the network, so the test and the connection cannot disagree.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace platform {

struct UrlScope {
  std::vector<UrlPattern> allow;
  std::vector<UrlPattern> deny;
};

// Compiles the scope's "url" entries; a pattern that does not compile is an
// error (a scope that cannot be read admits nothing).
Result<UrlScope> compile_url_scope(const std::vector<std::string>& allow, const std::vector<std::string>& deny);

// The parsed address when it may be fetched: http and https addresses that
// pass the scope (deny entries first, then the first allow entry), and "data"
// addresses, which are answered from their own content and never tested.
Result<Url> admit_fetch_address(std::string_view address, const UrlScope& scope);

}  // namespace platform
