#pragma once
// Closing the window "main" only hides it: the program lives on in the tray.
// Without a tray it ends the program.

#include "platform/desktop/application.h"

namespace vantrel {

void handle_window_event(platform::Window& window, platform::WindowEvent& event);

}  // namespace vantrel
