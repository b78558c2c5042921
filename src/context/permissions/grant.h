#pragma once
// One admission of one framework command, and the scope objects that travel
// with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge/bridge.h"

namespace vantrel {

// Where a grant admits calls from: the program's own page, or remote pages
// whose address matches a URL pattern.
struct GrantOrigin {
  bool remote = false;
  std::string url_pattern;  // remote only

  static GrantOrigin local() { return {}; }
  bool operator==(const GrantOrigin&) const = default;
};

// Where a call came from: the bridge's own description.
using platform::CallOrigin;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<std::string> window_patterns;   // glob patterns over window labels
  std::vector<std::string> webview_patterns;  // glob patterns over web-view labels
  std::optional<std::uint64_t> scope;         // number into the command scopes

  bool operator==(const CommandGrant&) const = default;
};

// Scope objects, e.g. {"path": "$HOME/**"} or {"url": "http://127.0.0.1:*/*"}.
struct GrantScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  bool operator==(const GrantScope&) const = default;
};

// Keyed by the full command name ("plugin:http|fetch").
using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using CommandScopes = std::map<std::uint64_t, GrantScope>;
using ExtensionScopes = std::map<std::string, GrantScope, std::less<>>;

}  // namespace vantrel
