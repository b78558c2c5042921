/*
 * Connects the native commands to the running App. The tray check item is reached through shared
 * state, events go out through emit, and bridge calls go through dispatch_command.
 */
#include "lib/desktop_host.h"

#include "lib/native_events.h"
#include "lib/tray.h"

namespace vantrel {

platform::Result<void> DesktopBackgroundUi::set_checked(bool checked) {
  TrayBackgroundItem* tray = app_.state<TrayBackgroundItem>();
  // Fails when the tray setup never registered its item, for example when setup_tray returned
  // early.
  if (tray == nullptr || !tray->item) return platform::fail("the tray has no background item");
  return tray->item->set_checked(checked);
}

void DesktopBackgroundUi::emit_background_mode_changed(bool enabled) {
  app_.emit(kBackgroundModeChangedEvent, enabled);
}

bool handle_native_command(platform::App& app, platform::CommandCall& call) {
  // A fresh host is made for each call, and it only holds references to app.
  DesktopCommandHost host(app);
  std::optional<CommandAnswer> answer = dispatch_command(call.command, call.args, host);
  if (!answer) return false;
  if (answer->ok())
    call.responder.resolve(std::move(answer->value()));
  else
    call.responder.reject(answer->error());
  return true;
}

}  // namespace vantrel
