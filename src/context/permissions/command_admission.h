#pragma once
// The permission part of admitting a call on the command bridge, after the
// bridge key and the origin are known: the grant check and whether its answer
// lets the call go on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/grant.h"
#include "context/permissions/permission_authority.h"
#include "platform/core/result.h"

namespace vantrel {

struct ExtensionCommand {
  std::string extension;
  std::string command;  // empty when the name has no "|"
};

// "plugin:fs|write_text_file" -> {"fs", "write_text_file"}; nullopt for a
// name that is not an extension command (the program's own commands).
std::optional<ExtensionCommand> split_extension_command(std::string_view name);

// Whether a call named `command` may go on, given the grant check's answer:
// extension commands always need a grant, the program's own commands only
// when they come from a remote page (or the program had its own catalogue).
// The refusal names the command as called.
platform::Result<void> decide_admission(std::string_view command, const CallOrigin& origin, bool has_own_catalog,
                                        const std::optional<std::vector<CommandGrant>>& grants);

// Both together: the admitting grants that travel with the call (empty for
// an own command that needed none), or the refusal.
platform::Result<std::vector<CommandGrant>> admit_command(const PermissionAuthority& authority,
                                                          std::string_view command, std::string_view window_label,
                                                          std::string_view webview_label, const CallOrigin& origin);

}  // namespace vantrel
