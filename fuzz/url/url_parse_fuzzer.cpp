// The URL parser on arbitrary bytes, alone and against a base: it must not
// crash or hang, and a URL it produces must serialise to a text that parses
// back to the same URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.h"

namespace {

void check_round_trip(const platform::Url& url) {
  const std::string href = url.href();
  const auto again = platform::parse_url(href);
  if (!again || again->href() != href) std::abort();
  // Parsing is idempotent on the serialisation, component for component.
  if (again->pathname() != url.pathname() || again->host != url.host || again->port != url.port) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = platform::parse_url(input)) check_round_trip(*url);

  // The first line as the base, the rest relative to it.
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto base = platform::parse_url(input.substr(0, newline));
  if (!base) return 0;
  if (const auto url = platform::parse_url(input.substr(newline + 1), &*base)) check_round_trip(*url);
  return 0;
}
