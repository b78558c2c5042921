/*
 * Turns the permission authority into the bridge's admission callback. A call is refused with
 * nullopt unless some grant admits it; an admitted call gets the union of its grants' scopes and
 * its extension's global scope.
 */
#include "context/permissions/command_admission.h"

#include "platform/bridge/bridge_protocol.h"

namespace vantrel {

platform::CommandAdmission command_admission(const PermissionAuthority& authority) {
  return [&authority](const platform::AdmissionQuery& query) -> std::optional<platform::GrantScopes> {
    auto grants = authority.check_command_grant(query.command, query.window_label, query.webview_label, query.origin);
    if (!grants) return std::nullopt;
    const platform::bridge::CommandName name = platform::bridge::split_command(query.command);
    // Commands that are not extension commands look up the empty extension name.
    const GrantScope scope = authority.command_scope(name.is_extension ? name.extension : std::string(), *grants);
    platform::GrantScopes out;
    for (const auto& entry : scope.allow) out.allow.push_back(entry);
    for (const auto& entry : scope.deny) out.deny.push_back(entry);
    return out;
  };
}

}  // namespace vantrel
