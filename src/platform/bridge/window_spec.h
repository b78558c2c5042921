#pragma once
// What the framework needs to know to create one window. Plain data, filled by
// the application's built-in configuration. The window and its web view apply
// every field that GTK and WebKitGTK offer plainly; each of the others holds
// the one value the framework supports, and check_window_definition refuses a
// window that sets another.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform {

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// One value each: the title bar the window manager draws, and the web view's
// own scroll bars.
enum class TitleBarStyle { Visible };
enum class ScrollBarStyle { Default };

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // an application path served by the asset server, e.g. "index.html"
  bool create = true;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<int> x;
  std::optional<int> y;
  bool center = false;
  bool prevent_overflow = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  std::optional<std::string> background_color;
  std::optional<std::string> theme;  // absent: follow the desktop
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  std::optional<std::string> parent;
  std::optional<std::string> window_class;
  bool drag_drop_enabled = true;
  std::optional<std::string> user_agent;  // absent: the web view's own
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  // The web context keeps the page's browser storage in the per-user data
  // folder named after the application's identifier, for every window.
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  // WebKitGTK has neither a link preview on a long press nor a general
  // autofill of its own, so there is nothing to switch off.
  bool allow_link_preview = true;
  bool general_autofill = true;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> additional_browser_args;
};

// Refuses a window that sets one of the fields the framework does not apply
// to anything but its one value, naming the window and the field. Every
// window is checked before it is made, so a refusal ends the start-up.
inline Result<void> check_window_definition(const WindowSpec& window) {
  struct Held {
    std::string_view field;
    bool holds;
    std::string_view value;
  };
  const Held fields[] = {
      {"prevent_overflow", !window.prevent_overflow, "as false"},
      {"maximizable", window.maximizable, "as true"},
      {"minimizable", window.minimizable, "as true"},
      {"shadow", window.shadow, "as true"},
      {"transparent", !window.transparent, "as false"},
      {"background_color", !window.background_color, "unset"},
      {"theme", !window.theme, "unset"},
      {"hidden_title", !window.hidden_title, "as false"},
      {"content_protected", !window.content_protected, "as false"},
      {"parent", !window.parent, "unset"},
      {"window_class", !window.window_class, "unset"},
      {"proxy_url", !window.proxy_url, "unset"},
      {"zoom_hotkeys_enabled", !window.zoom_hotkeys_enabled, "as false"},
      {"browser_extensions_enabled", !window.browser_extensions_enabled, "as false"},
      {"use_https_scheme", !window.use_https_scheme, "as false"},
      {"incognito", !window.incognito, "as false"},
      {"data_directory", !window.data_directory, "unset"},
      {"data_store_identifier", !window.data_store_identifier, "unset"},
      {"background_throttling", !window.background_throttling, "unset"},
      {"allow_link_preview", window.allow_link_preview, "as true"},
      {"general_autofill", window.general_autofill, "as true"},
      {"additional_browser_args", !window.additional_browser_args, "unset"},
  };
  for (const Held& held : fields) {
    if (!held.holds) {
      return fail("the window `" + window.label + "`: the framework supports `" + std::string(held.field) + "` only " +
                  std::string(held.value));
    }
  }
  return {};
}

// An RGBA image, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

}  // namespace platform
