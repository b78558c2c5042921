/*
 * Holds one resolved grant and answers two questions. check_command_grant filters a command's
 * grants by the deny list, the call's origin and its labels. command_scope merges the admitted
 * grants' numbered scopes with an extension-wide scope. All state is set in the constructor and
 * only read afterwards. build_permission_authority resolves the fixed catalogues and references
 * for window "main" and throws if they fail.
 */
#include "context/permissions/permission_authority.h"

#include <stdexcept>
#include <utility>

#include "platform/scope/path_pattern.h"

namespace vantrel {

PermissionAuthority::PermissionAuthority(ResolvedGrant grant, ExtensionScopes global_scopes,
                                         UrlPatternMatcher remote_matcher)
    : allowed_(std::move(grant.allowed)),
      denied_(std::move(grant.denied)),
      scopes_(std::move(grant.scopes)),
      global_scopes_(std::move(global_scopes)),
      remote_matcher_(std::move(remote_matcher)) {}

// A local call matches only local grants and a remote call only remote ones. A remote match also
// needs a matcher, and it must accept the grant's URL pattern.
bool PermissionAuthority::origin_matches(const GrantOrigin& grant, const CallOrigin& call) const {
  if (grant.remote == call.is_local()) return false;
  if (call.is_local()) return true;
  return remote_matcher_ && remote_matcher_(grant.url_pattern, call.url);
}

std::optional<std::vector<CommandGrant>> PermissionAuthority::check_command_grant(std::string_view command,
                                                                                  std::string_view window_label,
                                                                                  std::string_view webview_label,
                                                                                  const CallOrigin& origin) const {
  // Any denied entry under the name refuses the call, whatever allows exist; the deny grants'
  // origins and patterns are not consulted.
  if (denied_.find(command) != denied_.end()) return std::nullopt;
  auto found = allowed_.find(command);
  if (found == allowed_.end()) return std::nullopt;

  // Labels contain no "/", so a path component's glob is the label glob.
  auto any_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& pattern : patterns) {
      if (platform::glob_component_matches(pattern, label)) return true;
    }
    return false;
  };
  std::vector<CommandGrant> admitting;
  for (const CommandGrant& grant : found->second) {
    if (!origin_matches(grant.origin, origin)) continue;
    // Either list matching is enough, and an empty list matches nothing. Resolved grants have
    // window pattern ["main"] and no web-view patterns, so only calls from window "main" pass.
    if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label)) {
      admitting.push_back(grant);
    }
  }
  if (admitting.empty()) return std::nullopt;
  return admitting;
}

GrantScope PermissionAuthority::command_scope(std::string_view extension,
                                              const std::vector<CommandGrant>& grants) const {
  GrantScope out;
  auto take = [&out](const GrantScope& scope) {
    out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
    out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
  };
  for (const CommandGrant& grant : grants) {
    if (!grant.scope) continue;
    // Scope numbers with no stored scope are skipped. Allow entries keep the order of the grants.
    if (auto scope = scopes_.find(*grant.scope); scope != scopes_.end()) take(scope->second);
  }
  // The extension's global scope is appended last. The built-in authority is constructed without
  // any, so it adds nothing.
  if (auto global = global_scopes_.find(extension); global != global_scopes_.end()) take(global->second);
  return out;
}

PermissionAuthority build_permission_authority() {
  platform::Result<ResolvedGrant> grant =
      resolve_grant(build_permission_catalogs(), main_window_grant_references(), "main");
  // The references and catalogues are fixed in the program: a failure here
  // is a fault of the build, not of the run.
  if (!grant) throw std::logic_error("permission grant cannot be resolved: " + grant.error());
  // Uses no global scopes and no remote matcher, so every grant admits only local pages.
  return PermissionAuthority(std::move(*grant));
}

}  // namespace vantrel
