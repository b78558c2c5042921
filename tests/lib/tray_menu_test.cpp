/*
 * Checks on_tray_menu and switch_background_mode_from_tray against a shell that logs each action
 * as a string, in order, while a fake pkexec records helper runs. Menu entries match their ids
 * exactly. The background entry switches the priority to match the mark as the click left it. A
 * failed switch puts the mark back and reports the text, and an unreadable mark falls back to the
 * current mode.
 */
#include "lib/tray_menu.h"

#include <gtest/gtest.h>

#include "fake_programs.h"

namespace {

using nlohmann::json;
using vantrel::testing::FakePrograms;

// Records what a tray entry did to the program, in order.
struct RecordingShell : vantrel::TrayShell {
  // Each entry is a string: "show", "emit <event> <payload as JSON>", "exit <status>" or "set
  // true|false".
  std::vector<std::string> actions;
  // This is the value background_checked returns. A test can set it to a failure to make reading
  // the mark fail.
  platform::Result<bool> checked = true;

  void show_main_window() override { actions.push_back("show"); }
  void emit(std::string_view event, const json& payload) override {
    actions.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  void request_exit(int status) override { actions.push_back("exit " + std::to_string(status)); }
  platform::Result<bool> background_checked() override { return checked; }
  platform::Result<void> set_background_checked(bool value) override {
    actions.push_back(std::string("set ") + (value ? "true" : "false"));
    return {};
  }
};

using Actions = std::vector<std::string>;

class TrayMenu : public ::testing::Test {
 protected:
  TrayMenu() { vantrel::testing::make_project_root(root_.path()); }

  std::vector<std::vector<std::string>> helper_runs() const {
    std::vector<std::vector<std::string>> runs;
    for (const auto& call : fakes_.calls("pkexec")) runs.push_back(call.arguments);
    return runs;
  }

  vantrel::testing::TempDirectory root_;
  vantrel::testing::ScopedEnvironment env_{"VANTREL_WORKSTATION_ROOT", root_.path().string()};
  FakePrograms fakes_;
  RecordingShell shell_;
  const std::string helper_ = "/usr/local/libexec/vantrel-service-helper";
};

// Each case gets a fresh shell. Ids that differ in case or spacing, and the empty id, do nothing
// at all.
TEST_F(TrayMenu, EntriesByExactId) {
  struct Case {
    std::string id;
    Actions actions;
  };
  const Case cases[] = {
      {"show", {"show"}},
      {"refresh", {"show", "emit workstation-status-refresh null"}},
      {"shutdown", {"show", "emit workstation-shutdown-requested null"}},
      {"quit", {"exit 0"}},
      {"Show", {}},
      {"quit ", {}},
      {"", {}},
  };
  fakes_.install("pkexec");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RecordingShell shell;
    vantrel::on_tray_menu(c.id, shell);
    EXPECT_EQ(shell.actions, c.actions);
  }
  // None of them touches the services.
  EXPECT_TRUE(helper_runs().empty());
}

// A mark of true leads to priority background and false to priority normal. On success only the
// changed event is emitted, carrying the mark.
TEST_F(TrayMenu, BackgroundSwitchAsksForTheClickedMark) {
  fakes_.install("pkexec", "echo switched");
  for (bool mark : {true, false}) {
    SCOPED_TRACE(mark);
    RecordingShell shell;
    shell.checked = mark;
    vantrel::on_tray_menu("background", shell);
    // Neither the window nor the mark is touched on success.
    EXPECT_EQ(shell.actions,
              Actions{std::string("emit workstation-background-mode-changed ") + (mark ? "true" : "false")});
  }
  EXPECT_EQ(helper_runs(), (std::vector<std::vector<std::string>>{{helper_, "priority", "background"},
                                                                  {helper_, "priority", "normal"}}));
}

// After a refused switch, the mark is set to the opposite of what was read, the window is shown,
// and the stderr text is emitted as a JSON string.
TEST_F(TrayMenu, FailedSwitchPutsTheMarkBackAndReportsTheText) {
  fakes_.install("pkexec", "echo 'Request dismissed' >&2; exit 126");
  shell_.checked = true;
  vantrel::on_tray_menu("background", shell_);
  EXPECT_EQ(shell_.actions, (Actions{"set false", "show", "emit workstation-tray-error \"Request dismissed\""}));
}

// The mark cannot be read here, and systemctl prints 10. The expected outcome is one priority
// background run and a changed event of true, with no mark set.
TEST_F(TrayMenu, UnreadableMarkFallsBackToTheCurrentMode) {
  fakes_.install("systemctl", "echo 10");
  fakes_.install("pkexec");
  shell_.checked = platform::fail("menu gone");
  vantrel::switch_background_mode_from_tray(shell_);
  EXPECT_EQ(helper_runs(), (std::vector<std::vector<std::string>>{{helper_, "priority", "background"}}));
  EXPECT_EQ(shell_.actions, Actions{"emit workstation-background-mode-changed true"});
}

}  // namespace
