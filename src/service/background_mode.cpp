#include "service/background_mode.h"

#include "service/privileged_run.h"

namespace vantrel {

platform::Result<void> set_background_mode(BackgroundModeUi& ui, bool enabled) {
  auto switched = run_service_helper({"priority", enabled ? "background" : "normal"});
  if (!switched) return platform::fail(switched.error());
  // The priority stays switched even if the check mark cannot follow.
  if (auto checked = ui.set_checked(enabled); !checked) {
    return platform::fail("Tray-Status konnte nicht aktualisiert werden: " + checked.error());
  }
  ui.emit_background_mode_changed(enabled);
  return {};
}

}  // namespace vantrel
