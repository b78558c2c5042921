#pragma once
// The program's tray icon and menu, and bringing the window back up.

#include <memory>

#include "platform/core/result.h"
#include "platform/desktop/application.h"
#include "platform/desktop/tray.h"

namespace vantrel {

// Shared state: the tray's check item, the tray's picture of background mode.
struct TrayBackgroundItem {
  std::shared_ptr<platform::CheckMenuItem> item;
};

// Shared state, registered by the setup step when the desktop can show no
// tray icon: nothing could bring a hidden window back, so closing it ends
// the program instead.
struct WithoutTray {};

// The setup step: the menu, TrayBackgroundItem and the tray icon "main-tray".
platform::Result<void> setup_tray(platform::App& app);

void handle_tray_menu_event(platform::App& app, const platform::MenuEvent& event);

// Unminimise, show and focus the window "main", if it exists.
void show_main_window(platform::App& app);

}  // namespace vantrel
