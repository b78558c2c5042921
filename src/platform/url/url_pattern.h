#pragma once
// URL patterns in the constructor-string form of the WHATWG URL Pattern
// standard ("http://127.0.0.1:*/*"), as far as the HTTP scope uses them: each
// component is literal text with "*" wildcards. Named groups, regular
// expression groups, "{...}" groups and modifiers are refused when the pattern
// is compiled, so that a scope never silently fails to match.
//
// A pattern is matched against the components of a parsed URL, so the host is
// the parsed host: "http://127.0.0.1@evil.example/" has the host
// "evil.example", and "http://2130706433/" the host "127.0.0.1".

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/url/url.h"

namespace platform {

class UrlPattern {
 public:
  enum ComponentIndex { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, ComponentCount };

  // Compiles a constructor string. Before compiling, an absent or empty query
  // and fragment become "*", and an absent, empty or "/" path becomes "*".
  static Result<UrlPattern> compile(std::string_view constructor_string);

  bool matches(const Url& url) const;

  // The component's canonical pattern text, with "*" for each wildcard.
  std::string component_pattern(ComponentIndex component) const;

  // One component: literal text pieces; a wildcard stands between two pieces.
  struct Piece {
    bool wildcard = false;
    std::string text;  // canonical literal text, empty for a wildcard
  };
  using Component = std::vector<Piece>;

 private:
  std::array<Component, ComponentCount> components_;
};

}  // namespace platform
