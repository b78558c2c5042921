// Pattern and path from one input ("pattern\npath"); checks the matcher
// against simple facts it must keep.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/scope/path_pattern.h"

namespace {

constexpr std::string_view kHome = "/home/fuzz";

std::optional<std::string> resolve(std::string_view name) {
  if (name == "HOME") return std::string(kHome);
  return std::nullopt;
}

// What "$HOME/**" admits, said directly: below the home folder, and no
// component there begins with ".".
bool below_home_unhidden(const platform::PathComponents& path) {
  platform::PathComponents home = platform::split_path(kHome);
  if (!path.absolute || path.components.size() < home.components.size()) return false;
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    if (i < home.components.size()) {
      if (path.components[i] != home.components[i]) return false;
    } else if (path.components[i].front() == '.') {
      return false;
    }
  }
  return true;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t newline = input.find('\n');
  std::string_view pattern_text = input.substr(0, newline);
  std::string_view path = newline == std::string_view::npos ? input : input.substr(newline + 1);

  if (auto pattern = platform::PathPattern::compile(pattern_text, resolve)) (void)pattern->matches(path);

  platform::PathComponents components = platform::split_path(path);
  auto home = platform::PathPattern::compile("$HOME/**", resolve);
  if (!home || home->matches(components) != below_home_unhidden(components)) std::abort();

  // Without wildcards a component glob is plain text.
  if (!has_wildcard(pattern_text) && platform::glob_component_matches(pattern_text, path) != (pattern_text == path)) {
    std::abort();
  }
  // "*" followed by the text itself matches the text with anything before it
  // that does not begin with ".", as in the glob it is.
  std::string star = "*" + std::string(path.substr(0, path.find_first_of("*?")));
  std::string text = "x" + std::string(path.substr(0, path.find_first_of("*?")));
  if (!platform::glob_component_matches(star, text)) std::abort();
  return 0;
}
