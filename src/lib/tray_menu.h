#pragma once
// What the tray's entries do, over the few things of the running program they
// touch, so the rules are tested without a desktop.

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace vantrel {

class TrayShell {
 public:
  virtual ~TrayShell() = default;
  virtual void show_main_window() = 0;
  // Failures to send are ignored.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void request_exit(int status) = 0;
  virtual platform::Result<bool> background_checked() = 0;
  virtual platform::Result<void> set_background_checked(bool checked) = 0;
};

// The tray entry `id` was chosen.
void on_tray_menu(std::string_view id, TrayShell& shell);

// The check item "background" was clicked: its mark is the mode asked for.
void switch_background_mode_from_tray(TrayShell& shell);

}  // namespace vantrel
