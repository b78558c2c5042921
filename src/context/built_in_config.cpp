#include "context/built_in_config.h"

#include <stdexcept>

namespace vantrel {

platform::WindowSpec main_window_spec() {
  // Every other option keeps WindowSpec's own value: placed by the window
  // manager, visible, focused, decorated and resizable, browser storage kept.
  platform::WindowSpec w;
  w.label = std::string(kMainWindowLabel);
  w.title = std::string(kProductName);
  w.url = "index.html";
  w.inner_size = {1100, 760};
  w.min_inner_size = platform::LogicalSize{720, 560};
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
