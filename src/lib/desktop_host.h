#pragma once
// The native commands' view of the running program: the tray's check item,
// the event broadcast and the exit request.

#include "lib/commands/native_commands.h"
#include "platform/desktop/application.h"

namespace vantrel {

class DesktopBackgroundUi final : public BackgroundModeUi {
 public:
  explicit DesktopBackgroundUi(platform::App& app) : app_(app) {}
  platform::Result<void> set_checked(bool checked) override;
  void emit_background_mode_changed(bool enabled) override;

 private:
  platform::App& app_;
};

class DesktopCommandHost final : public NativeCommandHost {
 public:
  explicit DesktopCommandHost(platform::App& app) : app_(app), background_(app) {}
  BackgroundModeUi& background_mode_ui() override { return background_; }
  void request_exit(int status) override { app_.request_exit(status); }

 private:
  platform::App& app_;
  DesktopBackgroundUi background_;
};

// The program's own commands on the bridge: dispatch_command, answered at once.
bool handle_native_command(platform::App& app, platform::CommandCall& call);

}  // namespace vantrel
