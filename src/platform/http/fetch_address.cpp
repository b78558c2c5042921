/*
 * Decides which addresses may be fetched. compile_url_scope compiles the allow and deny strings
 * into patterns and stops at the first that fails. admit_fetch_address parses the address and
 * returns it when it is a data URL, or an http(s) URL that no deny pattern matches and some allow
 * pattern does.
 */
#include "platform/http/fetch_address.h"

#include <algorithm>

namespace platform {

Result<UrlScope> compile_url_scope(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
  UrlScope scope;
  for (auto [entries, into] : {std::pair{&allow, &scope.allow}, std::pair{&deny, &scope.deny}}) {
    for (const std::string& entry : *entries) {
      auto pattern = UrlPattern::compile(entry);
      if (!pattern.ok()) return fail("invalid url scope entry " + entry + ": " + pattern.error());
      into->push_back(std::move(*pattern));
    }
  }
  return scope;
}

Result<Url> admit_fetch_address(std::string_view address, const UrlScope& scope) {
  std::optional<Url> url = parse_url(address);
  if (!url) return fail("invalid URL: " + std::string(address));
  if (url->scheme == "data") return std::move(*url);
  if (url->scheme != "http" && url->scheme != "https") return fail("scheme " + url->scheme + " not supported");
  auto matches = [&](const UrlPattern& pattern) { return pattern.matches(*url); };
  // With an empty allow list no http or https address is admitted.
  if (std::none_of(scope.deny.begin(), scope.deny.end(), matches) &&
      std::any_of(scope.allow.begin(), scope.allow.end(), matches)) {
    return std::move(*url);
  }
  return fail("url not allowed on the configured scope: " + url->href());
}

}  // namespace platform
