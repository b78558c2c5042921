#pragma once
// What the framework needs to know to create one window. Plain data, filled by
// the application's built-in configuration.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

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
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill = true;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> additional_browser_args;
};

// An RGBA image, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

}  // namespace platform
