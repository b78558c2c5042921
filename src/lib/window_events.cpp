#include "lib/window_events.h"

#include "context/built_in_config.h"
#include "lib/tray.h"

namespace vantrel {

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::CloseRequested || window.label() != kMainWindowLabel) return;
  event.prevent_close();
  // Without a tray nothing could show a hidden window again: the close
  // button ends the program, as "Nur Desktop beenden" does.
  if (window.app().state<WithoutTray>() != nullptr) {
    window.app().request_exit(0);
    return;
  }
  (void)window.hide();
}

}  // namespace vantrel
