/*
 * Tests route_call's admission, dispatch and answering. Bench builds a CommandRoutes with a native
 * handler for `get_background_mode`, an `http` extension that accepts only `fetch`, and admission
 * from default_command_admission for window `main`. Each call counts reads of its input and stores
 * the one answer given to its Responder, which failure() turns into text. The tests check that the
 * grant is checked before arguments are read, and that a Responder answers exactly once, even when
 * dropped.
 */
#include "platform/bridge/bridge_router.h"
#include "platform/desktop/application.h"

#include <gtest/gtest.h>

#include <map>

namespace platform {
namespace {

using nlohmann::json;

const CallOrigin kLocal{CallOrigin::Kind::Local, "vantrel://localhost"};
const CallOrigin kRemote{CallOrigin::Kind::Remote, "https://evil.example"};

// Records what reached which handler and what the caller was answered.
struct Bench {
  std::vector<std::string> reached;
  std::optional<Answer> answer;
  int reads = 0;  // how often the call's headers and arguments were read
  GrantScopes seen_scopes;
  std::map<std::string, CommandHandler, std::less<>> extensions;
  CommandRoutes routes;
  App app{nullptr};  // the handlers here never touch it

  Bench() {
    routes.admission = default_command_admission("main");
    // Returning false for any other command tells route_call this handler did not take the call.
    routes.native = [this](App&, CommandCall& call) {
      if (call.command != "get_background_mode") return false;
      reached.push_back("native:" + call.command);
      call.responder.resolve(false);
      return true;
    };
    extensions["http"] = [this](App&, CommandCall& call) {
      if (call.name != "fetch") return false;
      reached.push_back("http:" + call.name);
      seen_scopes = call.scopes;
      call.responder.resolve(1);
      return true;
    };
    // Returns a pointer into `extensions`, or nullptr when no extension has that group name.
    routes.extension = [this](std::string_view name) -> const CommandHandler* {
      const auto it = extensions.find(name);
      return it == extensions.end() ? nullptr : &it->second;
    };
  }

  void call(std::string command, std::string window, CallOrigin origin,
            Result<bridge::CallArguments> arguments = bridge::CallArguments{}) {
    // Each read is counted, so a test can tell whether the router looked at the arguments. Failed
    // arguments come back as an Error.
    ReadCallInput input = [this, arguments = std::move(arguments)]() -> Result<bridge::CallInput> {
      ++reads;
      if (!arguments) return Error{arguments.error()};
      return bridge::CallInput{{}, *arguments};
    };
    CallRequest request{command, window, window, std::move(origin), std::move(input)};
    route_call(app, routes, std::move(request), Responder([this](Answer a) { answer = std::move(a); }, command));
  }

  // Tells three outcomes apart: no answer at all, a success, or an error's text.
  std::string failure() const {
    if (!answer) return "<no answer>";
    const auto* error = std::get_if<Error>(&*answer);
    return error == nullptr ? "<success>" : error->text;
  }
};

TEST(BridgeRouter, RefusalsNameTheCommandAsTheTableSays) {
  struct Case {
    std::string command;
    std::string window;
    CallOrigin origin;
    std::string failure;
  };
  const Case cases[] = {
      // Extension commands need a grant; until one exists only the event and app groups have it.
      {"plugin:http|fetch", "main", kLocal, "Command plugin:http|fetch not allowed by ACL"},
      {"plugin:fs|remove", "main", kLocal, "Command plugin:fs|remove not allowed by ACL"},
      {"plugin:event|emit_to", "other", kLocal, "Command plugin:event|emit_to not allowed by ACL"},
      {"plugin:event|listen", "main", kRemote, "Command plugin:event|listen not allowed by ACL"},
      // The program's own commands are tested only for remote pages.
      {"get_background_mode", "main", kRemote, "Command get_background_mode not allowed by ACL"},
      {"Get_background_mode", "main", kLocal, "Command Get_background_mode not found"},
      // Admitted, but nobody answers: the command part alone.
      {"plugin:app|nothing", "main", kLocal, "Command nothing not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    Bench bench;
    bench.call(c.command, c.window, c.origin);
    EXPECT_EQ(bench.failure(), c.failure);
    EXPECT_TRUE(bench.reached.empty());
  }
}

TEST(BridgeRouter, OwnCommandsFromTheLocalPageSkipTheGrantInAnyWindow) {
  Bench bench;
  // Admission refuses everything, yet the local page still reaches its own command from a window
  // other than `main`.
  bench.routes.admission = [](const AdmissionQuery&) { return std::nullopt; };  // grants nothing
  bench.call("get_background_mode", "not-main", kLocal);
  EXPECT_EQ(bench.reached, std::vector<std::string>{"native:get_background_mode"});
  EXPECT_EQ(bench.failure(), "<success>");
}

TEST(BridgeRouter, TheGrantsScopesTravelWithTheCall) {
  Bench bench;
  std::vector<std::string> asked;
  // Records each query as command@window, so the test can check that admission sees the full
  // command once and that its scopes reach the handler unchanged.
  bench.routes.admission = [&](const AdmissionQuery& query) -> std::optional<GrantScopes> {
    asked.push_back(std::string(query.command) + "@" + std::string(query.window_label));
    if (query.command != "plugin:http|fetch" && query.command != "plugin:http|missing") return std::nullopt;
    GrantScopes scopes;
    scopes.allow.push_back({{"url", "http://127.0.0.1:*/*"}});
    return scopes;
  };
  bench.call("plugin:http|fetch", "main", kLocal);
  EXPECT_EQ(bench.reached, std::vector<std::string>{"http:fetch"});
  EXPECT_EQ(bench.seen_scopes.allow, json::array({{{"url", "http://127.0.0.1:*/*"}}}));
  EXPECT_EQ(asked, std::vector<std::string>{"plugin:http|fetch@main"});

  Bench unknown;
  unknown.routes.admission = bench.routes.admission;
  // Granted, but the `http` extension does not accept `missing`. The refusal then names only the
  // part after `|`.
  unknown.call("plugin:http|missing", "main", kLocal);
  EXPECT_EQ(unknown.failure(), "Command missing not found");
}

// A refused call and a granted call with no extension both answer before the input is read, so
// `reads` stays 0. An admitted own command reads once, and its argument error answers without
// reaching the handler.
TEST(BridgeRouter, TheGrantIsCheckedBeforeTheArgumentsAreLookedAt) {
  Bench refused;
  refused.call("plugin:http|fetch", "main", kLocal, fail("invalid JSON in the command's arguments"));
  EXPECT_EQ(refused.failure(), "Command plugin:http|fetch not allowed by ACL");
  EXPECT_EQ(refused.reads, 0);

  // Granted, but no extension of that name: nothing of it is read either.
  Bench missing;
  missing.routes.admission = [](const AdmissionQuery&) { return std::optional<GrantScopes>(GrantScopes{}); };
  missing.call("plugin:nothing|x", "main", kLocal, fail("invalid JSON in the command's arguments"));
  EXPECT_EQ(missing.failure(), "Command x not found");
  EXPECT_EQ(missing.reads, 0);

  Bench admitted;
  admitted.call("get_background_mode", "main", kLocal, fail("invalid JSON in the command's arguments"));
  EXPECT_EQ(admitted.failure(), "invalid JSON in the command's arguments");
  EXPECT_EQ(admitted.reads, 1);
  EXPECT_TRUE(admitted.reached.empty());
}

TEST(BridgeResponder, AnswersExactlyOnceAndNeverLeavesTheCallerWaiting) {
  std::vector<Answer> answers;
  {
    Responder responder([&](Answer a) { answers.push_back(std::move(a)); }, "x");
    // The copy answers first. The original's later reject is ignored, yet the original also
    // reports itself answered.
    Responder copy = responder;  // a later answer from a kept copy
    copy.resolve(1);
    responder.reject("too late");
    EXPECT_TRUE(responder.answered());
  }
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(std::get<json>(answers[0]), json(1));

  answers.clear();
  {
    // A responder destroyed without answering answers with an error naming its command.
    Responder dropped([&](Answer a) { answers.push_back(std::move(a)); }, "plugin:http|fetch");
  }
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(std::get<Error>(answers[0]).text, "Command plugin:http|fetch ended without an answer");
}

}  // namespace
}  // namespace platform
