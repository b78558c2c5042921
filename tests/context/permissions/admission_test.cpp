// Admitting a call: the grant check and its decision, as the command bridge
// applies them.

#include <gtest/gtest.h>

#include <string>

#include "context/permissions/command_admission.h"

namespace vantrel {
namespace {

const char kAcl[] = "ACL";

struct AdmissionCase {
  const char* command;
  const char* window;
  bool remote;
  const char* refusal;  // nullptr: admitted
};

class Admission : public ::testing::TestWithParam<AdmissionCase> {
 protected:
  static const PermissionAuthority& authority() {
    static const PermissionAuthority instance = build_permission_authority();
    return instance;
  }
};

TEST_P(Admission, DecidesAsTheGrantSays) {
  const AdmissionCase& c = GetParam();
  CallOrigin origin = c.remote ? CallOrigin::remote_page("https://evil.example/page") : CallOrigin::local();
  platform::Result<std::vector<CommandGrant>> result =
      admit_command(authority(), c.command, c.window, c.window, origin);
  if (c.refusal == nullptr) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, Admission,
                         ::testing::Values(AdmissionCase{"plugin:app|version", "main", false, nullptr},
                                           AdmissionCase{"plugin:app|version", "settings", false, kAcl},
                                           AdmissionCase{"plugin:app|version", "Main", false, kAcl},
                                           AdmissionCase{"plugin:app|version", "main", true, kAcl},
                                           AdmissionCase{"plugin:fs|write_text_file", "main", false, nullptr},
                                           AdmissionCase{"plugin:fs|remove", "main", false, kAcl},
                                           AdmissionCase{"plugin:window|set_size", "main", false, kAcl},
                                           AdmissionCase{"plugin:window|close", "main", false, kAcl},
                                           AdmissionCase{"plugin:dialog|message", "main", false, kAcl},
                                           AdmissionCase{"plugin:event|unlisten", "main", false, nullptr},
                                           AdmissionCase{"plugin:event|emit_to", "main", false, nullptr},
                                           AdmissionCase{"plugin:event|emit_to", "other", false, kAcl},
                                           AdmissionCase{"plugin:nothing|here", "main", false, kAcl},
                                           AdmissionCase{"plugin:event", "main", false, kAcl},
                                           // The program's own commands: untested from the local page, whatever
                                           // the window (also an unknown one, which the dispatcher answers).
                                           AdmissionCase{"get_background_mode", "main", false, nullptr},
                                           AdmissionCase{"execute_privileged_terminal", "other", false, nullptr},
                                           AdmissionCase{"no_such_command", "main", false, nullptr},
                                           AdmissionCase{"get_background_mode", "main", true, kAcl},
                                           AdmissionCase{"shutdown_workstation", "main", true, kAcl}));

TEST(Admission, GrantsCarryTheirScopeToTheCall) {
  PermissionAuthority authority = build_permission_authority();
  struct Case {
    const char* command;
    const char* extension;
    nlohmann::json allow;
  };
  const Case cases[] = {
      {"plugin:fs|write_text_file", "fs", {{"path", "$HOME/**"}}},
      {"plugin:http|fetch", "http", {{"url", "http://127.0.0.1:*/*"}}},
      {"plugin:http|fetch_cancel_body", "http", {{"url", "http://127.0.0.1:*/*"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto grants = admit_command(authority, c.command, "main", "main", CallOrigin::local());
    ASSERT_TRUE(grants);
    GrantScope scope = authority.command_scope(c.extension, *grants);
    EXPECT_EQ(scope.allow, std::vector<nlohmann::json>{c.allow});
    EXPECT_TRUE(scope.deny.empty());
  }
  auto unscoped = admit_command(authority, "plugin:app|version", "main", "main", CallOrigin::local());
  ASSERT_TRUE(unscoped);
  EXPECT_EQ(authority.command_scope("app", *unscoped), GrantScope{});
}

// Grants of other shapes than the program's own: label globs, web-view
// patterns, remote grants, several admitting grants and global scopes.
TEST(Admission, PatternsOriginsAndScopeUnion) {
  ResolvedGrant grant;
  grant.allowed["plugin:demo|run"] = {
      CommandGrant{GrantOrigin::local(), {"tool-*"}, {}, 1},
      CommandGrant{GrantOrigin::local(), {}, {"panel?"}, 2},
      CommandGrant{GrantOrigin{true, "https://trusted.example/*"}, {"*"}, {}, std::nullopt},
  };
  grant.scopes[1].allow = {{{"path", "/a"}}};
  grant.scopes[2].deny = {{{"path", "/b"}}};
  ExtensionScopes global;
  global["demo"].allow = {{{"path", "/global"}}};
  PermissionAuthority authority({}, grant, global, [](std::string_view pattern, std::string_view url) {
    return pattern == "https://trusted.example/*" && url.rfind("https://trusted.example/", 0) == 0;
  });

  struct Case {
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::size_t admitting;  // 0: none
  };
  const Case cases[] = {
      {"tool-1", "x", CallOrigin::local(), 1},
      {"tool-1", "panel7", CallOrigin::local(), 2},
      {"main", "panel7", CallOrigin::local(), 1},
      {"main", "panel77", CallOrigin::local(), 0},
      {"tool", "x", CallOrigin::local(), 0},
      {"any", "x", CallOrigin::remote_page("https://trusted.example/app"), 1},
      {"any", "x", CallOrigin::remote_page("https://evil.example/app"), 0},
      {"tool-1", "x", CallOrigin::remote_page("https://evil.example/app"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.webview + " " + c.origin.url);
    auto grants = authority.check_command_grant("plugin:demo|run", c.window, c.webview, c.origin);
    EXPECT_EQ(grants ? grants->size() : 0u, c.admitting);
  }

  auto both = authority.check_command_grant("plugin:demo|run", "tool-1", "panel7", CallOrigin::local());
  ASSERT_TRUE(both);
  GrantScope scope = authority.command_scope("demo", *both);
  const std::vector<nlohmann::json> allow = {{{"path", "/a"}}, {{"path", "/global"}}};
  const std::vector<nlohmann::json> deny = {{{"path", "/b"}}};
  EXPECT_EQ(scope.allow, allow);
  EXPECT_EQ(scope.deny, deny);
}

TEST(Admission, SplitsExtensionCommands) {
  struct Case {
    const char* name;
    std::optional<ExtensionCommand> expected;
  };
  const Case cases[] = {
      {"plugin:fs|write_text_file", ExtensionCommand{"fs", "write_text_file"}},
      {"plugin:event", ExtensionCommand{"event", ""}},
      {"plugin:a|b|c", ExtensionCommand{"a", "b|c"}},
      {"plugin:|x", ExtensionCommand{"", "x"}},
      {"get_background_mode", std::nullopt},
      {"Plugin:fs|x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ExtensionCommand> split = split_extension_command(c.name);
    ASSERT_EQ(split.has_value(), c.expected.has_value());
    if (split) {
      EXPECT_EQ(split->extension, c.expected->extension);
      EXPECT_EQ(split->command, c.expected->command);
    }
  }
}

}  // namespace
}  // namespace vantrel
