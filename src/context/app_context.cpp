/*
 * Assembles the program's build-time context: the fixed configuration sections, package identity
 * and permission authority, together with the page assets the caller passes in by value and moves
 * into the result. The icon fields other than the default window icon, the main binary name and
 * the extension scripts stay empty.
 */
#include "context/app_context.h"

#include <utility>

#include "context/embedded_assets.h"

namespace vantrel {

AppContext build_app_context(platform::PageAssetTable assets) {
  std::string product_name(kProductName);
  std::string version(kVersion);
  std::string identifier(kIdentifier);
  platform::WindowSpec window = main_window_spec();
  SecuritySection security = security_section();
  BuildSection build = build_section();
  PackagingSection packaging = packaging_section();

  BuiltInConfig config;
  config.product_name = std::move(product_name);
  config.version = std::move(version);
  config.identifier = std::move(identifier);
  config.main_binary_name = std::nullopt;
  // main_window() returns windows.front(), so this single push is the window it hands out.
  config.windows.push_back(std::move(window));
  config.security = std::move(security);
  config.tray_icon = std::nullopt;
  config.app = AppSwitches{};
  config.build = std::move(build);
  config.packaging = std::move(packaging);

  PackageIdentity package = package_identity();

  PermissionAuthority permissions = build_permission_authority();

  // Each part is moved in exactly once; the locals above are not read after this.
  return AppContext{
      .config = std::move(config),
      .assets = std::move(assets),
      .default_window_icon = default_window_icon(),
      .app_icon = std::nullopt,
      .tray_icon = std::nullopt,
      .package = std::move(package),
      .permissions = std::move(permissions),
      .extension_global_scripts = {},
  };
}

}  // namespace vantrel
