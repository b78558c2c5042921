#include "context/permissions/command_admission.h"

namespace vantrel {

std::optional<ExtensionCommand> split_extension_command(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  std::size_t bar = name.find('|');
  if (bar == std::string_view::npos) return ExtensionCommand{std::string(name), ""};
  return ExtensionCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

platform::Result<void> decide_admission(std::string_view command, const CallOrigin& origin, bool has_own_catalog,
                                        const std::optional<std::vector<CommandGrant>>& grants) {
  bool required = split_extension_command(command).has_value() || has_own_catalog || origin.remote;
  if (required && !grants) {
    return platform::fail("Command " + std::string(command) + " not allowed by ACL");
  }
  return {};
}

platform::Result<std::vector<CommandGrant>> admit_command(const PermissionAuthority& authority,
                                                          std::string_view command, std::string_view window_label,
                                                          std::string_view webview_label, const CallOrigin& origin) {
  std::optional<std::vector<CommandGrant>> grants =
      authority.check_command_grant(command, window_label, webview_label, origin);
  platform::Result<void> admitted = decide_admission(command, origin, authority.has_own_catalog(), grants);
  if (!admitted) return platform::fail(admitted.error());
  return grants ? std::move(*grants) : std::vector<CommandGrant>{};
}

}  // namespace vantrel
