#include "context/app_context.h"

#include <gtest/gtest.h>

#include "context/embedded_assets.h"

namespace vantrel {
namespace {

TEST(AppContext, CarriesTheBuiltInConfiguration) {
  const AppContext context = build_app_context(embedded_page_assets());
  const BuiltInConfig& config = context.config;

  EXPECT_EQ(config.product_name, "Vantrel Workstation");
  EXPECT_EQ(config.version, "1.0.10");
  EXPECT_EQ(config.identifier, "vantrel.workstation");
  EXPECT_FALSE(config.main_binary_name);
  EXPECT_FALSE(config.tray_icon);
  EXPECT_FALSE(config.app.macos_private_api || config.app.global_api_object || config.app.app_id_from_identifier);
  EXPECT_TRUE(config.extension_settings.empty());

  const SecuritySection& security = config.security;
  ASSERT_TRUE(security.csp);
  EXPECT_EQ(*security.csp,
            "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' asset: "
            "http://asset.localhost data:; style-src 'self' 'unsafe-inline'");
  EXPECT_FALSE(security.dev_csp);
  EXPECT_TRUE(security.csp_unmodified_directives.empty());
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_TRUE(security.asset_protocol.scope.empty());
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_TRUE(security.headers.empty());
  EXPECT_TRUE(security.capabilities.empty());

  const BuildSection& build = config.build;
  EXPECT_EQ(build.dev_url.scheme, "http");
  EXPECT_EQ(build.dev_url.host, "localhost");
  EXPECT_EQ(build.dev_url.port, 1420);
  EXPECT_EQ(build.dev_url.href(), "http://localhost:1420/");
  EXPECT_EQ(build.frontend_dist, "../dist");
  EXPECT_FALSE(build.before_dev_command || build.before_build_command || build.before_bundle_command);
  EXPECT_TRUE(build.features.empty() && build.additional_watch_folders.empty());
  EXPECT_FALSE(build.remove_unused_commands);

  EXPECT_EQ(config.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_FALSE(config.packaging.publisher || config.packaging.homepage || config.packaging.copyright ||
               config.packaging.license_file || config.packaging.category || config.packaging.short_description ||
               config.packaging.long_description);

  const PackageIdentity& package = context.package;
  EXPECT_EQ(package.name, "Vantrel Workstation");
  EXPECT_EQ(package.version, (SemanticVersion{1, 0, 10, "", ""}));
  EXPECT_EQ(package.version.to_string(), config.version);
  EXPECT_FALSE(package.authors.empty());
  EXPECT_EQ(package.description, "Desktop Control Center for the Vantrel Workstation");
  EXPECT_EQ(package.package_name, "vantrel-workstation-desktop");

  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  EXPECT_TRUE(context.extension_global_scripts.empty());
  EXPECT_EQ(context.default_window_icon.rgba.data(), default_window_icon().rgba.data());
  EXPECT_TRUE(context.assets.find("/index.html"));
}

TEST(AppContext, DefinesTheOneMainWindow) {
  const AppContext context = build_app_context(embedded_page_assets());
  ASSERT_EQ(context.config.windows.size(), 1u);
  const platform::WindowSpec& w = context.config.main_window();

  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vantrel Workstation");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.inner_size, (platform::LogicalSize{1100, 760}));
  EXPECT_EQ(w.min_inner_size, (platform::LogicalSize{720, 560}));
  EXPECT_FALSE(w.max_inner_size);
  EXPECT_FALSE(w.x || w.y || w.center);
  EXPECT_TRUE(w.create && w.visible && w.focus && w.focusable && w.decorations && w.shadow);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.transparent || w.prevent_overflow);
  EXPECT_FALSE(w.always_on_top || w.always_on_bottom || w.visible_on_all_workspaces || w.skip_taskbar ||
               w.content_protected || w.hidden_title);
  EXPECT_FALSE(w.background_color || w.theme || w.parent || w.window_class || w.user_agent || w.proxy_url ||
               w.devtools || w.data_directory || w.data_store_identifier || w.background_throttling ||
               w.additional_browser_args);
  EXPECT_TRUE(w.drag_drop_enabled && w.allow_link_preview && w.general_autofill);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.use_https_scheme || w.incognito ||
               w.javascript_disabled);
}

}  // namespace
}  // namespace vantrel
