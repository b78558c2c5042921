#pragma once
// Which framework commands the page may call, from where, and with which
// scopes. Built once with the application context, read-only afterwards, so
// it may be read from any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/catalog.h"
#include "context/permissions/grant.h"
#include "context/permissions/grant_resolution.h"

namespace vantrel {

class PermissionAuthority {
 public:
  // Decides whether a remote page's address matches a remote grant's URL
  // pattern. Without one, remote grants admit nothing (there are none here).
  using UrlPatternMatcher = std::function<bool(std::string_view pattern, std::string_view url)>;

  explicit PermissionAuthority(ResolvedGrant grant, ExtensionScopes global_scopes = {},
                               UrlPatternMatcher remote_matcher = {});

  const CommandGrants& allowed_commands() const { return allowed_; }
  const CommandGrants& denied_commands() const { return denied_; }
  const CommandScopes& command_scopes() const { return scopes_; }

  // The grants that admit `command` (full name) for this caller, or nullopt:
  // a denied name is never admitted; otherwise a grant counts when its origin
  // matches and one of its web-view patterns matches `webview_label` or one of
  // its window patterns matches `window_label`.
  std::optional<std::vector<CommandGrant>> check_command_grant(std::string_view command, std::string_view window_label,
                                                               std::string_view webview_label,
                                                               const CallOrigin& origin) const;

  // The scope of a call admitted by `grants`: the union of their scopes and
  // the global scope of `extension`, allow and deny entries kept apart.
  GrantScope command_scope(std::string_view extension, const std::vector<CommandGrant>& grants) const;

 private:
  bool origin_matches(const GrantOrigin& grant, const CallOrigin& call) const;

  CommandGrants allowed_;
  CommandGrants denied_;
  CommandScopes scopes_;
  ExtensionScopes global_scopes_;
  UrlPatternMatcher remote_matcher_;
};

// The authority of this program: the thirteen catalogues and the grant of the
// window "main", resolved now.
PermissionAuthority build_permission_authority();

}  // namespace vantrel
