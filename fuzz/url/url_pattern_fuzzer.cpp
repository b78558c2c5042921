// URL pattern compile and match on arbitrary text: no crash or hang; a pattern
// that compiles must match without failing, and the loopback scope must admit
// an address only when its parsed host is 127.0.0.1 over plain http.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern_text = input.substr(0, newline);

  static const auto loopback = platform::UrlPattern::compile("http://127.0.0.1:*/*");
  if (!loopback) std::abort();

  const auto pattern = platform::UrlPattern::compile(pattern_text);
  const std::string_view address = newline == std::string_view::npos ? input : input.substr(newline + 1);
  const auto url = platform::parse_url(address);
  if (!url) return 0;
  if (pattern) (void)pattern->matches(*url);
  const bool expected = url->scheme == "http" && url->host == "127.0.0.1";
  if (loopback->matches(*url) != expected) std::abort();
  return 0;
}
