#pragma once
// Everything the program carries from its build, assembled once on the context
// thread and read-only afterwards.

#include <optional>
#include <string>
#include <vector>

#include "context/built_in_config.h"
#include "context/package_identity.h"
#include "context/permissions/permission_authority.h"
#include "platform/assets/page_asset_table.h"
#include "platform/bridge/window_spec.h"

namespace vantrel {

struct AppContext {
  BuiltInConfig config;
  platform::PageAssetTable assets;
  platform::RgbaImage default_window_icon;       // 32 x 32; also the tray icon
  std::optional<platform::RgbaImage> app_icon;   // none
  std::optional<platform::RgbaImage> tray_icon;  // none: the tray takes the default window icon
  PackageIdentity package;
  PermissionAuthority permissions;                    // the framework commands the page may call, with their scopes
  std::vector<std::string> extension_global_scripts;  // none
};

// Takes over the page assets. Reads no file and no environment variable; a
// failing parse of the built-in texts is a programming error and throws.
AppContext build_app_context(platform::PageAssetTable assets);

}  // namespace vantrel
