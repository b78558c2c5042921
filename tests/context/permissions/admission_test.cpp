// Admitting a call as the program does: the bridge's router asking the
// program's permission authority, then refusing or handing the call on.

#include <gtest/gtest.h>

#include <string>

#include "context/permissions/command_admission.h"
#include "platform/bridge/bridge_router.h"
#include "platform/desktop/application.h"

namespace vantrel {
namespace {

// Only its being non-null matters: it marks a case as refused, while the expected message is built
// from the command instead of this text.
const char kAcl[] = "ACL";

// A call routed through the bridge with the authority's admission; every
// handler answers, so a refusal can only be the admission's.
struct Routed {
  std::optional<std::string> refusal;  // nullopt: the call reached its handler
  platform::GrantScopes scopes;        // what the handler was given
};

// Sends one call through route_call with the authority's admission ahead of both the native and
// the extension handlers, and records either the refusal text or the scopes the handler was given.
Routed route(const PermissionAuthority& authority, const std::string& command, const std::string& window,
             const std::string& webview, const CallOrigin& origin) {
  Routed out;
  // The result is read as soon as route_call returns, so the test relies on the handler and the
  // responder having run by then.
  platform::CommandHandler reached = [&out](platform::App&, platform::CommandCall& call) {
    out.scopes = call.scopes;
    call.responder.resolve(nullptr);
    return true;
  };
  platform::CommandRoutes routes;
  // The admission is the only check between the request and the handlers, so every refusal
  // recorded comes from it.
  routes.admission = command_admission(authority);
  routes.native = reached;
  // Every extension name resolves to this one handler, so even an unknown extension is reached
  // whenever the admission lets the call through.
  routes.extension = [&reached](std::string_view) { return &reached; };
  platform::App app{nullptr};  // the handlers never touch it
  platform::route_call(app, routes, platform::CallRequest{command, window, webview, origin, {}},
                       platform::Responder(
                           [&out](platform::Answer answer) {
                             // Only error answers are kept; the handler's null result leaves
                             // refusal empty, which marks the call as admitted.
                             if (const auto* error = std::get_if<platform::Error>(&answer)) out.refusal = error->text;
                           },
                           command));
  return out;
}

struct AdmissionCase {
  const char* command;
  const char* window;
  bool remote;
  const char* refusal;  // nullptr: admitted
};

// All cases share one authority, built on first use.
class Admission : public ::testing::TestWithParam<AdmissionCase> {
 protected:
  static const PermissionAuthority& authority() {
    static const PermissionAuthority instance = build_permission_authority();
    return instance;
  }
};

TEST_P(Admission, DecidesAsTheGrantSays) {
  const AdmissionCase& c = GetParam();
  // The remote page address matches no grant of the program, so every command called from it is
  // expected to be refused.
  CallOrigin origin = c.remote ? CallOrigin::remote_page("https://evil.example/page") : CallOrigin::local();
  // Window and web view get the same label, as in the program's single window.
  const Routed result = route(authority(), c.command, c.window, c.window, origin);
  if (c.refusal == nullptr) {
    EXPECT_FALSE(result.refusal) << *result.refusal;
  } else {
    ASSERT_TRUE(result.refusal);
    // The refusal text names the command exactly as it was called.
    EXPECT_EQ(*result.refusal, std::string("Command ") + c.command + " not allowed by ACL");
  }
}

// Window matching is case-sensitive (Main is refused), emit_to is granted to main alone, and a
// command of an unknown extension or without the | separator is refused.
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

// Only commands whose grant carries a scope hand it to the handler; the rest get empty allow and
// deny lists.
TEST(Admission, GrantsCarryTheirScopeToTheCall) {
  PermissionAuthority authority = build_permission_authority();
  struct Case {
    const char* command;
    nlohmann::json allow;
  };
  const Case cases[] = {
      {"plugin:fs|write_text_file", {{"path", "$HOME/**"}}},
      {"plugin:http|fetch", {{"url", "http://127.0.0.1:*/*"}}},
      {"plugin:http|fetch_cancel_body", {{"url", "http://127.0.0.1:*/*"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Routed routed = route(authority, c.command, "main", "main", CallOrigin::local());
    ASSERT_FALSE(routed.refusal) << *routed.refusal;
    // The one scope object arrives wrapped in a JSON array.
    EXPECT_EQ(routed.scopes.allow, nlohmann::json::array({c.allow}));
    EXPECT_TRUE(routed.scopes.deny.empty());
  }
  const Routed unscoped = route(authority, "plugin:app|version", "main", "main", CallOrigin::local());
  ASSERT_FALSE(unscoped.refusal) << *unscoped.refusal;
  EXPECT_TRUE(unscoped.scopes.allow.empty());
  EXPECT_TRUE(unscoped.scopes.deny.empty());
}

// Grants of other shapes than the program's own: label globs, web-view
// patterns, remote grants, several admitting grants and global scopes.
TEST(Admission, PatternsOriginsAndScopeUnion) {
  // Built by hand to reach grant shapes the catalogues never produce.
  ResolvedGrant grant;
  // Fields in order: origin, window patterns, web-view patterns, scope number; the first two
  // grants are local with scopes 1 and 2, the third is remote with no scope.
  grant.allowed["plugin:demo|run"] = {
      CommandGrant{GrantOrigin::local(), {"tool-*"}, {}, 1},
      CommandGrant{GrantOrigin::local(), {}, {"panel?"}, 2},
      CommandGrant{GrantOrigin{true, "https://trusted.example/*"}, {"*"}, {}, std::nullopt},
  };
  grant.scopes[1].allow = {{{"path", "/a"}}};
  grant.scopes[2].deny = {{{"path", "/b"}}};
  ExtensionScopes global;
  global["demo"].allow = {{{"path", "/global"}}};
  // The third argument decides whether a remote grant's pattern covers the calling page; here it
  // admits only pages under the trusted prefix.
  PermissionAuthority authority(grant, global, [](std::string_view pattern, std::string_view url) {
    return pattern == "https://trusted.example/*" && url.rfind("https://trusted.example/", 0) == 0;
  });

  struct Case {
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::size_t admitting;  // 0: none
  };
  // Traced: tool-1 with panel7 matches both local grants (2); main with panel7 matches only the
  // web-view one; panel77 has one character too many for ?; tool lacks the dash; an unlisted
  // remote page matches nothing, and the local grants do not admit it even from tool-1.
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
    // A refusal yields no list, which counts as zero.
    EXPECT_EQ(grants ? grants->size() : 0u, c.admitting);
  }

  // Window tool-1 and web view panel7 are admitted by grants 1 and 2 together.
  const Routed both = route(authority, "plugin:demo|run", "tool-1", "panel7", CallOrigin::local());
  ASSERT_FALSE(both.refusal) << *both.refusal;
  // Allow entries come from scope 1 and then from the extension's global scope, deny entries from
  // scope 2, so the scopes of all admitting grants are merged.
  EXPECT_EQ(both.scopes.allow, nlohmann::json::array({{{"path", "/a"}}, {{"path", "/global"}}}));
  EXPECT_EQ(both.scopes.deny, nlohmann::json::array({{{"path", "/b"}}}));
}

}  // namespace
}  // namespace vantrel
