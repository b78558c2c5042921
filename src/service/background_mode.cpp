/*
 * Switches the services' priority through the privileged helper, then brings the tray check mark
 * and the page broadcast in line with it.
 */
#include "service/background_mode.h"

#include "service/privileged_run.h"

namespace vantrel {

platform::Result<void> switch_priority(bool background) {
  auto switched = run_service_helper({"priority", background ? "background" : "normal"});
  if (!switched) return platform::fail(switched.error());
  return {};
}

platform::Result<void> set_background_mode(BackgroundModeUi& ui, bool enabled) {
  if (auto switched = switch_priority(enabled); !switched) return switched;
  // The priority stays switched even if the check mark cannot follow.
  if (auto checked = ui.set_checked(enabled); !checked) {
    return platform::fail("Tray-Status konnte nicht aktualisiert werden: " + checked.error());
  }
  // Reached only after both the priority switch and the check mark succeeded, so a failure at
  // either step sends no broadcast.
  ui.emit_background_mode_changed(enabled);
  return {};
}

}  // namespace vantrel
