/*
 * Drives dispatch_command through a host that records every exit request, menu mark and
 * background-mode event. Fake pkexec and systemctl programs record their arguments and working
 * directory. Each fixture builds a project root in a temporary directory and points
 * VANTREL_WORKSTATION_ROOT at it. The tests cover exact name matching, argument checks that run
 * before any command body, and the answers and pkexec argument lists of each command. They also
 * cover when ensure_workstation_services starts the stack, and that shutdown asks for the exit
 * only after the stop succeeds.
 */
#include "lib/commands/native_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_programs.h"

namespace {

using nlohmann::json;
using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;
using Arguments = std::vector<std::string>;

// Every priority, systemctl and stack run is expected to pass this helper path as pkexec's first
// argument.
const std::string kHelper = "/usr/local/libexec/vantrel-service-helper";

// Serves as both the command host and the background-mode UI. background_mode_ui returns the
// object itself, so the mark and event calls a command makes land in the same vectors. set_checked
// always succeeds.
struct RecordingHost : vantrel::NativeCommandHost, vantrel::BackgroundModeUi {
  // Both vectors keep the values in call order: checked for set_checked, emitted for
  // emit_background_mode_changed.
  std::vector<bool> checked, emitted;
  std::vector<int> exits;
  vantrel::BackgroundModeUi& background_mode_ui() override { return *this; }
  void request_exit(int status) override { exits.push_back(status); }
  platform::Result<void> set_checked(bool value) override {
    checked.push_back(value);
    return {};
  }
  void emit_background_mode_changed(bool enabled) override { emitted.push_back(enabled); }
};

class NativeCommands : public ::testing::Test {
 protected:
  // Both fakes start with their default script; tests that need output or a failure reinstall them
  // with a shell script.
  NativeCommands() {
    vantrel::testing::make_project_root(temp_.path());
    fakes_.install("pkexec");
    fakes_.install("systemctl");
  }
  // Every dispatch shares host_, so its records add up across the dispatches of one test.
  std::optional<vantrel::CommandAnswer> dispatch(std::string_view name, const json& arguments) {
    return vantrel::dispatch_command(name, arguments, host_);
  }
  // Besides collecting arguments, this checks that every pkexec call ran with the temporary
  // project root as its working directory.
  std::vector<Arguments> pkexec_runs() const {
    std::vector<Arguments> runs;
    for (const RecordedCall& call : fakes_.calls("pkexec")) {
      EXPECT_EQ(call.working_directory, temp_.path());
      runs.push_back(call.arguments);
    }
    return runs;
  }
  std::vector<Arguments> systemctl_runs() const {
    std::vector<Arguments> runs;
    for (const RecordedCall& call : fakes_.calls("systemctl")) runs.push_back(call.arguments);
    return runs;
  }

  // Members are built in declaration order, so temp_ must come before env_, whose initializer
  // reads temp_.path().
  vantrel::testing::TempDirectory temp_;
  vantrel::testing::ScopedEnvironment env_{"VANTREL_WORKSTATION_ROOT", temp_.path().string()};
  FakePrograms fakes_;
  RecordingHost host_;
};

// A name must match exactly. A different case, hyphens, a trailing space, the empty name or a
// plugin-style name all give an empty optional, not an error answer.
TEST_F(NativeCommands, UnknownNamesAreHandedBack) {
  for (const char* name : {"Get_background_mode", "GET_BACKGROUND_MODE", "get-background-mode", "get_background_mode ",
                           "", "plugin:app|version"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatch(name, json::object()).has_value());
  }
}

// add throws std::logic_error on a duplicate name, and find returns nullptr for a name that is not
// present.
TEST(NativeCommandTable, RefusesASecondCommandOfOneName) {
  auto body = [](platform::CallArgs&, vantrel::NativeCommandHost&) -> vantrel::CommandAnswer { return json(1); };
  vantrel::NativeCommandTable table;
  table.add("get_background_mode", body);
  EXPECT_THROW(table.add("get_background_mode", body), std::logic_error);
  // Names differing only in case are different commands.
  EXPECT_NO_THROW(table.add("Get_background_mode", body));
  EXPECT_NE(table.find("get_background_mode"), nullptr);
  EXPECT_EQ(table.find("get_background_mode "), nullptr);
}

// Three error texts are checked: a missing key, a wrong JSON type named as the parser sees it, and
// a text containing a NUL byte. Keys match exactly, so "Enabled" or "working_directory" counts as
// missing. A null argument object is treated like one with no keys.
TEST_F(NativeCommands, IllFormedArgumentsAreRefusedBeforeTheBodyRuns) {
  const auto missing = [](const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
           key;
  };
  const auto wrong = [](const std::string& command, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: invalid type: " + reason;
  };
  const auto nul = [](const std::string& command, const std::string& key) {
    return "invalid args `" + key + "` for command `" + command + "`: a text with a NUL byte is not accepted";
  };
  struct Case {
    std::string command;
    json arguments;
    std::string error;
  } cases[] = {
      {"set_background_mode", json::object(), missing("set_background_mode", "enabled")},
      {"set_background_mode",
       {{"enabled", "true"}},
       wrong("set_background_mode", "enabled", "string \"true\", expected a boolean")},
      {"set_background_mode",
       {{"enabled", 1}},
       wrong("set_background_mode", "enabled", "integer `1`, expected a boolean")},
      {"set_background_mode", {{"Enabled", true}}, missing("set_background_mode", "enabled")},
      {"execute_privileged_terminal",
       {{"command", "ls"}, {"working_directory", "."}},
       missing("execute_privileged_terminal", "workingDirectory")},
      // Arguments are taken in order: the first bad one is reported.
      {"execute_privileged_terminal",
       {{"command", nullptr}, {"workingDirectory", 5}},
       wrong("execute_privileged_terminal", "command", "null, expected a string")},
      {"execute_privileged_service", {{"unit", true}}, missing("execute_privileged_service", "action")},
      {"execute_privileged_service",
       {{"action", "start"}, {"unit", json::array({"x"})}},
       wrong("execute_privileged_service", "unit", "sequence, expected a string")},
      {"execute_privileged_workflow",
       {{"workflow", {{"name", "start_stack"}}}},
       wrong("execute_privileged_workflow", "workflow", "map, expected a string")},
      {"open_external_url",
       {{"url", 1.5}},
       wrong("open_external_url", "url", "floating point `1.5`, expected a string")},
      {"open_external_url", {{"url", -2}}, wrong("open_external_url", "url", "integer `-2`, expected a string")},
      {"open_external_url", nullptr, missing("open_external_url", "url")},
      // A NUL byte would cut what reaches pkexec, a path, a unit or the browser short.
      {"execute_privileged_terminal",
       {{"command", std::string("a\0b", 3)}, {"workingDirectory", "/tmp"}},
       nul("execute_privileged_terminal", "command")},
      {"execute_privileged_terminal",
       {{"command", "ls"}, {"workingDirectory", std::string("/tmp/\0/etc", 10)}},
       nul("execute_privileged_terminal", "workingDirectory")},
      {"execute_privileged_service",
       {{"action", "start"}, {"unit", std::string("vantrel.service\0x", 17)}},
       nul("execute_privileged_service", "unit")},
      {"execute_privileged_workflow",
       {{"workflow", std::string("start_stack\0", 12)}},
       nul("execute_privileged_workflow", "workflow")},
      {"open_external_url", {{"url", std::string("https://a.example/\0", 19)}}, nul("open_external_url", "url")},
  };
  // Every case must produce an answer, and that answer must be an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments.dump());
    auto answer = dispatch(c.command, c.arguments);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), c.error);
  }
  // No pkexec run and no set_checked call across all the cases shows that each refusal happened
  // before a body ran.
  EXPECT_TRUE(pkexec_runs().empty());
  EXPECT_TRUE(host_.checked.empty());
}

// The fake pkexec prints "  fertig  " and the terminal command answers "fertig", so the output is
// trimmed at both ends. set_background_mode ignores the extra key and answers null.
TEST_F(NativeCommands, AnswersWithTheBodysValue) {
  fakes_.install("pkexec", "echo '  fertig  '");
  fakes_.install("systemctl", "echo 10");
  struct Case {
    std::string command;
    json arguments;
    json answer;
  } cases[] = {
      {"get_background_mode", json::object(), true},
      {"get_background_mode", nullptr, true},
      {"set_background_mode", {{"enabled", true}, {"unused", "ignored"}}, nullptr},
      {"execute_privileged_service",
       {{"action", "start"}, {"unit", "vantrel.service"}},
       "Dienstaktion abgeschlossen: start vantrel.service"},
      {"execute_privileged_workflow",
       {{"workflow", "install_and_validate"}},
       "Privilegierter Workflow abgeschlossen: install_and_validate"},
      {"execute_privileged_terminal", {{"command", "uptime"}, {"workingDirectory", "/"}}, "fertig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = dispatch(c.command, c.arguments);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->error();
    EXPECT_EQ(**answer, c.answer);
  }
  // Only set_background_mode touches the host, setting the mark and emitting the event once each
  // with the requested value. get_background_mode touches neither.
  EXPECT_EQ(host_.checked, std::vector<bool>{true});
  EXPECT_EQ(host_.emitted, std::vector<bool>{true});
  const std::string root = temp_.path().string();
  // Runs in case order: the priority switch, the service action as helper arguments, and the
  // project's venv Python running src/main.py. install_and_validate is passed as "install", and
  // the terminal becomes root-shell with its command, directory and confirmation flag.
  // get_background_mode runs no pkexec.
  EXPECT_EQ(pkexec_runs(),
            (std::vector<Arguments>{{kHelper, "priority", "background"},
                                    {kHelper, "systemctl", "start", "vantrel.service"},
                                    {root + "/.venv/bin/python", root + "/src/main.py", "install"},
                                    {root + "/.venv/bin/python", root + "/src/main.py", "root-shell", "--shell-command",
                                     "uptime", "--working-directory", "/", "--confirm-root-shell"}}));

  // When pkexec fails, its stderr text becomes the error answer.
  fakes_.install("pkexec", "echo 'Not authorized' >&2; exit 127");
  auto failed = dispatch("execute_privileged_workflow", {{"workflow", "start_stack"}});
  ASSERT_TRUE(failed.has_value());
  ASSERT_FALSE(failed->ok());
  EXPECT_EQ(failed->error(), "Not authorized");
}

// Each case uses its own FakePrograms, so its call records start empty. A systemctl script like `[
// "$3" = vantrel.service ]` succeeds only for the main unit, which marks the API unit as down. The
// answer is true when the stack was started and false when both units were already active.
TEST_F(NativeCommands, EnsureServicesStartsTheStackOnlyWhenAUnitIsDown) {
  const Arguments main_query{"is-active", "--quiet", "vantrel.service"};
  const Arguments api_query{"is-active", "--quiet", "vantrel-api.service"};
  struct Case {
    const char* name;
    std::string systemctl, pkexec;
    bool ok;
    json answer;
    std::string error;
    bool started;
  } cases[] = {
      {"both active", "exit 0", "exit 0", true, false, "", false},
      {"api unit down", "[ \"$3\" = vantrel.service ]", "exit 0", true, true, "", true},
      {"main unit down", "[ \"$3\" = vantrel-api.service ]", "exit 0", true, true, "", true},
      {"start fails", "exit 3", "echo 'Job for vantrel.service failed.' >&2; exit 1", false, nullptr,
       "Job for vantrel.service failed.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrograms fakes;
    fakes.install("systemctl", c.systemctl);
    fakes.install("pkexec", c.pkexec);
    auto answer = vantrel::dispatch_command("ensure_workstation_services", json::object(), host_);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(**answer, c.answer);
    } else {
      EXPECT_EQ(answer->error(), c.error);
    }
    // Both units are asked every time, main unit first.
    std::vector<Arguments> queries;
    for (const RecordedCall& call : fakes.calls("systemctl")) queries.push_back(call.arguments);
    // Both units are queried even when the first one is already down.
    EXPECT_EQ(queries, (std::vector<Arguments>{main_query, api_query}));
    std::vector<RecordedCall> expected_runs;
    // The stack start is expected to run in the temporary project root.
    if (c.started) expected_runs.push_back({temp_.path(), {kHelper, "stack", "start"}});
    EXPECT_EQ(fakes.calls("pkexec"), expected_runs);
  }
}

// The first stop is refused with exit 126: its stderr becomes the error and no exit is requested.
// The second stop succeeds, answers null and asks for exit 0. Each attempt runs a stack stop.
TEST_F(NativeCommands, ShutdownAsksForTheExitOnlyAfterTheStackStopped) {
  fakes_.install("pkexec", "echo 'Request dismissed' >&2; exit 126");
  auto refused = dispatch("shutdown_workstation", json::object());
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->ok());
  EXPECT_EQ(refused->error(), "Request dismissed");
  EXPECT_TRUE(host_.exits.empty());

  fakes_.install("pkexec", "echo gestoppt");
  auto stopped = dispatch("shutdown_workstation", json::object());
  ASSERT_TRUE(stopped.has_value());
  ASSERT_TRUE(stopped->ok()) << stopped->error();
  EXPECT_EQ(**stopped, nullptr);
  EXPECT_EQ(host_.exits, std::vector<int>{0});
  EXPECT_EQ(pkexec_runs(), (std::vector<Arguments>{{kHelper, "stack", "stop"}, {kHelper, "stack", "stop"}}));
}

}  // namespace
