// What the rest of the program takes from the built-in context: the window
// the framework creates, the identity the bridge answers with, the page the
// asset server serves into that window and the grant the bridge checks for
// it. Of the fields the framework does not apply, only that they pass its
// check.

#include "context/app_context.h"

#include <gtest/gtest.h>

#include "context/embedded_assets.h"
#include "platform/assets/asset_server.h"
#include "platform/assets/csp_directives.h"

namespace vantrel {
namespace {

const AppContext& context() {
  static const AppContext instance = build_app_context(embedded_page_assets());
  return instance;
}

TEST(AppContext, OpensOneOrdinaryWindowOfTheProductDownToTheNarrowestLayout) {
  ASSERT_EQ(context().config.windows.size(), 1u);
  const platform::WindowSpec& w = context().config.main_window();
  EXPECT_TRUE(w.create && w.visible);
  EXPECT_EQ(w.title, "Vantrel Workstation");
  EXPECT_EQ(w.inner_size, (platform::LogicalSize{1100, 760}));
  // The page's layout is checked from 720 px; nothing narrower is ever shown.
  EXPECT_EQ(w.min_inner_size, (platform::LogicalSize{720, 560}));
  EXPECT_FALSE(w.max_inner_size);
  EXPECT_TRUE(w.resizable && w.decorations && w.closable && w.focus && w.focusable);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.x || w.y || w.center);
  EXPECT_FALSE(w.skip_taskbar || w.always_on_top || w.always_on_bottom || w.visible_on_all_workspaces);
  // The page is a script; the web inspector stays closed to the user.
  EXPECT_FALSE(w.javascript_disabled);
  EXPECT_FALSE(w.devtools.value_or(false));
  EXPECT_FALSE(w.user_agent);
  // A dropped file is admitted for the text-file writer.
  EXPECT_TRUE(w.drag_drop_enabled);
  // What the framework does not apply holds the one value it supports.
  const platform::Result<void> supported = platform::check_window_definition(w);
  EXPECT_TRUE(supported.ok()) << supported.error();
}

TEST(AppContext, ServesTheWindowsPageWithAPolicyThatAdmitsTheBridge) {
  const platform::WindowSpec& w = context().config.main_window();
  auto page = platform::serve_asset(context().assets, "/" + w.url, context().config.security.asset_server_policy());
  ASSERT_TRUE(page.ok()) << page.error();
  // The window's address is the document itself, not the fallback for an
  // unknown path (which serves the same document under the same name).
  EXPECT_TRUE(context().assets.find("/" + w.url)) << w.url;
  EXPECT_EQ(page->path, "/index.html");
  EXPECT_EQ(page->content_type, "text/html");
  ASSERT_TRUE(page->content_security_policy);
  const csp_test::Directives policy = csp_test::directives_of(*page->content_security_policy);
  // The page's calls go to ipc://localhost/; a link preview shows a data: picture.
  ASSERT_TRUE(policy.contains("connect-src"));
  EXPECT_TRUE(policy.at("connect-src").contains("ipc:"));
  ASSERT_TRUE(policy.contains("img-src"));
  EXPECT_TRUE(policy.at("img-src").contains("data:"));
}

TEST(AppContext, NamesTheProgramAsTheBridgeAndThePageReportIt) {
  const BuiltInConfig& config = context().config;
  EXPECT_EQ(config.product_name, "Vantrel Workstation");
  // The page shows this version and compares it with the local API's, as text.
  EXPECT_EQ(config.version, "1.0.10");
  EXPECT_EQ(context().package.version.to_string(), config.version);
  // The web view keeps the page's browser storage in a folder of this name.
  EXPECT_EQ(config.identifier, "vantrel.workstation");
}

TEST(AppContext, GrantsThePagesFrameworkCommandsInItsWindowOnly) {
  const std::string& label = context().config.main_window().label;
  const std::string other = label + "-other";
  for (const char* command :
       {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten", "plugin:http|fetch",
        "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
        "plugin:http|fetch_cancel_body", "plugin:dialog|open", "plugin:dialog|save", "plugin:fs|write_text_file"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(context().permissions.check_command_grant(command, label, label, CallOrigin::local()));
    EXPECT_FALSE(context().permissions.check_command_grant(command, other, other, CallOrigin::local()));
  }
}

}  // namespace
}  // namespace vantrel
