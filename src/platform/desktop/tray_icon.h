#pragma once
// The tray icon behind App::add_tray_icon. Internal.

#include <memory>
#include <string>

#include "platform/desktop/gobject_ptr.h"
#include "platform/desktop/tray.h"

namespace platform {

class TrayIcon {
 public:
  // Without a tray library the icon is kept but shows nowhere.
  static Result<std::unique_ptr<TrayIcon>> create(TrayIconSpec spec, App& app, const std::string& cache_dir);

 private:
  TrayIconSpec spec_;
  GObjectPtr<GObject> indicator_;
};

}  // namespace platform
