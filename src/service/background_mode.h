#pragma once
// Switching the services between normal and background priority.

#include "platform/core/result.h"

namespace vantrel {

// What switching needs from the desktop: the tray's check item and the
// broadcast to the page.
class BackgroundModeUi {
 public:
  virtual ~BackgroundModeUi() = default;
  // Fails with the menu layer's error text.
  virtual platform::Result<void> set_checked(bool checked) = 0;
  // Broadcasts "workstation-background-mode-changed"; failures are the
  // implementation's to swallow.
  virtual void emit_background_mode_changed(bool enabled) = 0;
};

// Only the services' priority, through the privileged helper; the helper's
// failure text otherwise.
platform::Result<void> switch_priority(bool background);

platform::Result<void> set_background_mode(BackgroundModeUi& ui, bool enabled);

}  // namespace vantrel
