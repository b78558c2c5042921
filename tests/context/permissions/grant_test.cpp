// The grant of the window "main", as resolved from the catalogues.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/permissions/grant_resolution.h"
#include "context/permissions/permission_authority.h"

namespace vantrel {
namespace {

// One framework extension and the command names granted from it; the test prefixes them into
// plugin:<extension>|<command>.
struct GrantGroup {
  const char* extension;
  std::vector<const char*> commands;
};

// The framework commands the page in the window "main" may call, written out.
const std::vector<GrantGroup> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "framework_version"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"write_text_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// The resolved grant must hold exactly these commands, each through one local grant for window
// main with no web-view restriction.
TEST(Grant, AdmitsExactlyTheListedCommandsOnceEachForMain) {
  PermissionAuthority authority = build_permission_authority();
  std::set<std::string> expected;
  for (const GrantGroup& group : kGranted) {
    for (const char* command : group.commands) {
      expected.insert(std::string("plugin:") + group.extension + "|" + command);
    }
  }
  // 8 + 2 + 4 + 1 + 5 + 5 + 22 + 8 + 1 + 12 + 4 + 28 = 100; a set drops a name listed twice, so
  // reaching 100 also shows the list has no duplicates.
  ASSERT_EQ(expected.size(), 100u);

  std::set<std::string> granted;
  // allowed_commands is keyed by full command name, so its keys compare directly with the
  // written-out set.
  for (const auto& [name, grants] : authority.allowed_commands()) {
    granted.insert(name);
    SCOPED_TRACE(name);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_FALSE(grants[0].origin.remote);
    EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webview_patterns.empty());
  }
  EXPECT_EQ(granted, expected);
  // Nothing is denied, so no granted command is taken back.
  EXPECT_TRUE(authority.denied_commands().empty());
}

// Scope numbers start at 1 and follow the order in which resolution meets the scoped commands: the
// file writer first, then the five HTTP commands.
TEST(Grant, SixScopesNumberedInResolutionOrder) {
  PermissionAuthority authority = build_permission_authority();
  const nlohmann::json home = {{"path", "$HOME/**"}};
  const nlohmann::json api = {{"url", "http://127.0.0.1:*/*"}};
  struct Case {
    std::uint64_t number;
    const char* command;
    nlohmann::json allow;
  };
  const Case cases[] = {
      {1, "plugin:fs|write_text_file", home},  {2, "plugin:http|fetch", api},
      {3, "plugin:http|fetch_cancel", api},    {4, "plugin:http|fetch_send", api},
      {5, "plugin:http|fetch_read_body", api}, {6, "plugin:http|fetch_cancel_body", api},
  };
  // Six scopes for six commands: each scoped command gets its own number, even where the contents
  // are equal.
  ASSERT_EQ(authority.command_scopes().size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The number is read from the command's only grant and then looked up in command_scopes.
    EXPECT_EQ(authority.allowed_commands().at(c.command).at(0).scope, c.number);
    const GrantScope& scope = authority.command_scopes().at(c.number);
    EXPECT_EQ(scope.allow, std::vector<nlohmann::json>{c.allow});
    EXPECT_TRUE(scope.deny.empty());
  }
  int scoped = 0;
  // A grant's scope is optional; only the six commands above hold one.
  for (const auto& [name, grants] : authority.allowed_commands()) scoped += grants[0].scope ? 1 : 0;
  EXPECT_EQ(scoped, 6);
}

// A small catalogue shows what the program's own data does not exercise:
// denied commands, references that name nothing, and sets that loop.
PermissionCatalogs fixture_catalogs() {
  // Filled in directly; the default set mixes an allow and a deny for the same command, stop.
  PluginPermissionCatalog demo;
  auto permission = [&demo](const char* id, std::vector<std::string> allow, std::vector<std::string> deny) {
    CatalogPermission& entry = demo.permissions[id];
    entry.identifier = id;
    entry.allowed_commands = std::move(allow);
    entry.denied_commands = std::move(deny);
  };
  permission("allow-run", {"run", "run_more"}, {});
  permission("deny-stop", {}, {"stop"});
  permission("allow-stop", {"stop"}, {});
  // Each loop set names the other, so expanding either never ends by itself.
  demo.permission_sets["loop-a"] = {"loop-a", "", {"loop-b"}};
  demo.permission_sets["loop-b"] = {"loop-b", "", {"loop-a"}};
  demo.default_set = CatalogPermissionSet{"default", "", {"allow-run", "deny-stop", "allow-stop"}};
  PermissionCatalogs catalogs;
  catalogs["demo"] = demo;
  return catalogs;
}

TEST(GrantResolution, DeniedCommandIsNeverAdmittedAndScopesFollowExpansion) {
  GrantScope scope;
  scope.allow.push_back({{"path", "/srv/**"}});
  // The reference demo:default expands through the default set, and each command it grants
  // receives a scope number of its own.
  platform::Result<ResolvedGrant> grant = resolve_grant(fixture_catalogs(), {{"demo:default", scope}}, "main");
  ASSERT_TRUE(grant) << grant.error();
  // Numbers follow expansion order: run and run_more from allow-run get 1 and 2, deny-stop takes
  // none, and stop from allow-stop gets 3.
  EXPECT_EQ(grant->allowed.at("plugin:demo|run").at(0).scope, 1u);
  EXPECT_EQ(grant->allowed.at("plugin:demo|run_more").at(0).scope, 2u);
  EXPECT_EQ(grant->allowed.at("plugin:demo|stop").at(0).scope, 3u);
  // stop is recorded both as allowed and as denied.
  ASSERT_EQ(grant->denied.count("plugin:demo|stop"), 1u);

  PermissionAuthority authority(std::move(*grant));
  EXPECT_TRUE(authority.check_command_grant("plugin:demo|run", "main", "main", CallOrigin::local()));
  // The denial outweighs the allow grant for the same command.
  EXPECT_FALSE(authority.check_command_grant("plugin:demo|stop", "main", "main", CallOrigin::local()));
}

TEST(GrantResolution, RefusesReferencesThatNameNothingOrLoop) {
  // allow-nothing is absent from demo, other is no catalogue, and loop-a leads back to itself
  // through loop-b; each must make resolution fail.
  for (const char* reference : {"demo:allow-nothing", "other:default", "demo:loop-a"}) {
    SCOPED_TRACE(reference);
    EXPECT_FALSE(resolve_grant(fixture_catalogs(), {{reference, std::nullopt}}, "main"));
  }
}

}  // namespace
}  // namespace vantrel
