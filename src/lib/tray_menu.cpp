#include "lib/tray_menu.h"

#include <string>

#include "lib/native_events.h"
#include "service/background_mode.h"
#include "service/service_status.h"

namespace vantrel {

void on_tray_menu(std::string_view id, TrayShell& shell) {
  if (id == "show") {
    shell.show_main_window();
  } else if (id == "refresh") {
    shell.show_main_window();
    shell.emit(kStatusRefreshEvent, nullptr);
  } else if (id == "background") {
    switch_background_mode_from_tray(shell);
  } else if (id == "shutdown") {
    // The page asks the user and calls shutdown_workstation itself.
    shell.show_main_window();
    shell.emit(kShutdownRequestedEvent, nullptr);
  } else if (id == "quit") {
    shell.request_exit(0);
  }
}

void switch_background_mode_from_tray(TrayShell& shell) {
  // The menu flipped the mark before telling us, so it is the mode asked for.
  const platform::Result<bool> checked = shell.background_checked();
  const bool enabled = checked ? checked.value() : get_background_mode();
  const platform::Result<void> switched = switch_priority(enabled);
  if (!switched) {
    (void)shell.set_background_checked(!enabled);
    shell.show_main_window();
    shell.emit(kTrayErrorEvent, switched.error());
    return;
  }
  shell.emit(kBackgroundModeChangedEvent, enabled);
}

}  // namespace vantrel
