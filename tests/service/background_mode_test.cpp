#include "service/background_mode.h"

#include <gtest/gtest.h>

#include "fake_programs.h"

namespace {

using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;

// Records what the desktop side was asked to do.
struct RecordingUi : vantrel::BackgroundModeUi {
  std::optional<std::string> check_error;
  std::vector<bool> checked;
  std::vector<bool> emitted;
  platform::Result<void> set_checked(bool value) override {
    if (check_error) return platform::fail(*check_error);
    checked.push_back(value);
    return {};
  }
  void emit_background_mode_changed(bool enabled) override { emitted.push_back(enabled); }
};

class SetBackgroundMode : public ::testing::Test {
 protected:
  SetBackgroundMode() { vantrel::testing::make_project_root(temp_.path()); }
  std::vector<std::vector<std::string>> helper_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const RecordedCall& call : fakes_.calls("pkexec")) {
      EXPECT_EQ(call.working_directory, temp_.path());
      calls.push_back(call.arguments);
    }
    return calls;
  }
  vantrel::testing::TempDirectory temp_;
  vantrel::testing::ScopedEnvironment env_{"VANTREL_WORKSTATION_ROOT", temp_.path().string()};
  FakePrograms fakes_;
  RecordingUi ui_;
};

TEST_F(SetBackgroundMode, SwitchesThenChecksThenTellsThePage) {
  fakes_.install("pkexec", "echo helper output");
  for (bool enabled : {true, false}) {
    auto result = vantrel::set_background_mode(ui_, enabled);
    ASSERT_TRUE(result.ok()) << result.error();
  }
  const std::string helper = "/usr/local/libexec/vantrel-service-helper";
  EXPECT_EQ(helper_calls(), (std::vector<std::vector<std::string>>{{helper, "priority", "background"},
                                                                   {helper, "priority", "normal"}}));
  EXPECT_EQ(ui_.checked, (std::vector<bool>{true, false}));
  EXPECT_EQ(ui_.emitted, (std::vector<bool>{true, false}));
}

TEST_F(SetBackgroundMode, AFailedSwitchLeavesTheTrayAndThePageAlone) {
  fakes_.install("pkexec", "echo 'Request dismissed' >&2; exit 126");
  auto result = vantrel::set_background_mode(ui_, true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Request dismissed");
  EXPECT_TRUE(ui_.checked.empty());
  EXPECT_TRUE(ui_.emitted.empty());
}

TEST_F(SetBackgroundMode, ACheckItemFailureIsReportedAndNothingIsEmitted) {
  fakes_.install("pkexec");
  ui_.check_error = "menu item is gone";
  auto result = vantrel::set_background_mode(ui_, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Tray-Status konnte nicht aktualisiert werden: menu item is gone");
  EXPECT_EQ(helper_calls().size(), 1u);  // the priority stays switched
  EXPECT_TRUE(ui_.emitted.empty());
}

}  // namespace
