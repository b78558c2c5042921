#pragma once
// For the framework's own extensions only (file dialogs need a parent): the
// GTK window behind a label. Private to the platform libraries
// (platform_desktop_native): the application cannot include it.

#include <gtk/gtk.h>

#include <string_view>

#include "platform/desktop/application.h"

namespace platform {

// nullptr when no window has that label.
GtkWindow* native_window(App& app, std::string_view label);

}  // namespace platform
