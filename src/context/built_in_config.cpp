#include "context/built_in_config.h"

#include <stdexcept>

namespace vantrel {

platform::WindowSpec main_window_spec() {
  platform::WindowSpec w;
  w.label = std::string(kMainWindowLabel);
  w.title = std::string(kProductName);
  w.url = "index.html";
  w.create = true;
  w.inner_size = {1100, 760};
  w.min_inner_size = platform::LogicalSize{720, 560};
  w.max_inner_size = std::nullopt;
  w.x = std::nullopt;  // the window manager places the window
  w.y = std::nullopt;
  w.center = false;
  w.prevent_overflow = false;
  w.visible = true;
  w.focus = true;
  w.focusable = true;
  w.maximized = false;
  w.fullscreen = false;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.decorations = true;
  w.shadow = true;
  w.transparent = false;
  w.background_color = std::nullopt;
  w.theme = std::nullopt;  // follows the desktop
  w.title_bar_style = platform::TitleBarStyle::Visible;
  w.hidden_title = false;
  w.always_on_top = false;
  w.always_on_bottom = false;
  w.visible_on_all_workspaces = false;
  w.skip_taskbar = false;
  w.content_protected = false;
  w.parent = std::nullopt;
  w.window_class = std::nullopt;
  w.drag_drop_enabled = true;
  w.user_agent = std::nullopt;  // the web view's own
  w.proxy_url = std::nullopt;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.devtools = std::nullopt;
  w.incognito = false;  // the web context keeps the page's browser storage on disk, across restarts
  w.data_directory = std::nullopt;
  w.data_store_identifier = std::nullopt;
  w.background_throttling = std::nullopt;
  w.javascript_disabled = false;
  w.allow_link_preview = true;
  w.general_autofill = true;
  w.scroll_bar_style = platform::ScrollBarStyle::Default;
  w.additional_browser_args = std::nullopt;
  return w;
}

SecuritySection security_section() {
  SecuritySection s;
  // data: images let a link preview show the picture the local API sends
  // inline; an image runs nothing, and the page still opens no connection.
  s.csp =
      "default-src 'self'; connect-src ipc: http://ipc.localhost; "
      "img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline'";
  s.dev_csp = std::nullopt;
  s.csp_unmodified_directives = {};
  s.asset_protocol = AssetProtocolConfig{.enabled = false, .scope = {}};
  s.freeze_prototype = false;
  s.headers = {};
  s.capabilities = {};
  return s;
}

platform::AssetServerPolicy SecuritySection::asset_server_policy() const {
  // Where a document of ours wants a fresh nonce, it carries these.
  return platform::AssetServerPolicy{.csp = csp,
                                     .unmodified_directives = csp_unmodified_directives,
                                     .nonce_placeholders = {"__VANTREL_SCRIPT_NONCE__", "__VANTREL_STYLE_NONCE__"}};
}

BuildSection build_section() {
  constexpr std::string_view kDevUrl = "http://localhost:1420/";
  std::optional<platform::Url> dev_url = platform::parse_url(kDevUrl);
  if (!dev_url) throw std::logic_error("built-in development URL does not parse");
  BuildSection b;
  b.dev_url = std::move(*dev_url);
  b.frontend_dist = "../dist";
  return b;
}

PackagingSection packaging_section() {
  PackagingSection p;
  p.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  return p;
}

}  // namespace vantrel
