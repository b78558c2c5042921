#include "lib/window_events.h"

namespace vantrel {

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEvent::Kind::CloseRequested || window.label() != "main") return;
  event.prevent_close();
  (void)window.hide();
}

}  // namespace vantrel
