#pragma once
// Resolving permission references against the catalogues into command grants.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/catalog.h"
#include "context/permissions/grant.h"
#include "platform/core/result.h"

namespace vantrel {

// "<catalogue>:<identifier>", optionally with a scope for the commands it
// contributes.
struct GrantReference {
  std::string reference;
  std::optional<GrantScope> scope;
};

struct ResolvedGrant {
  CommandGrants allowed;
  CommandGrants denied;
  CommandScopes scopes;  // numbered from 1 in the order of resolution
};

// Expands each reference (a set by its members, repeatedly; a permission
// stands for itself) and grants every allowed command to the local page in
// the window `window_label`. Fails on a reference that names nothing.
platform::Result<ResolvedGrant> resolve_grant(const PermissionCatalogs& catalogs,
                                              const std::vector<GrantReference>& references,
                                              std::string_view window_label);

// What the page in the window "main" is granted.
std::vector<GrantReference> main_window_grant_references();

}  // namespace vantrel
