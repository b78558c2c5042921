#pragma once
// Tray menus and the tray icon. Items are shared handles: the application may
// keep one (a check item, say) and read or change it while the menu is shown.
// Create them on the main thread once the application is running.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/bridge/window_spec.h"
#include "platform/core/result.h"

namespace platform {

class App;

// An RGBA image that owns its pixels.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  static Image copy_of(const RgbaImage& image);
};

class MenuItem {
 public:
  static Result<std::shared_ptr<MenuItem>> create(std::string id, const std::string& label, bool enabled,
                                                  const std::optional<std::string>& accelerator);
  ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  const std::string& id() const;

  struct Native;
  Native& native() const { return *native_; }

 private:
  explicit MenuItem(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

class CheckMenuItem {
 public:
  static Result<std::shared_ptr<CheckMenuItem>> create(std::string id, const std::string& label, bool enabled,
                                                       bool checked, const std::optional<std::string>& accelerator);
  ~CheckMenuItem();
  CheckMenuItem(const CheckMenuItem&) = delete;
  CheckMenuItem& operator=(const CheckMenuItem&) = delete;
  const std::string& id() const;

  Result<bool> is_checked() const;
  // Changes the mark without sending a menu event.
  Result<void> set_checked(bool checked);

  struct Native;
  Native& native() const { return *native_; }

 private:
  explicit CheckMenuItem(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

struct MenuSeparator {};

using MenuEntry = std::variant<std::shared_ptr<MenuItem>, std::shared_ptr<CheckMenuItem>, MenuSeparator>;

class Menu {
 public:
  static Result<std::shared_ptr<Menu>> create(std::vector<MenuEntry> entries);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  struct Native;
  Native& native() const { return *native_; }

 private:
  explicit Menu(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

// A click on a menu entry: the entry's id.
struct MenuEvent {
  std::string id;
};
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

// Why the desktop can show no tray icon, or nothing when it can. Without a
// tray a tray icon is still added, but shows nowhere.
std::optional<std::string> tray_unavailable();

struct TrayIconSpec {
  std::string id;             // also names the icon's exported D-Bus object
  std::optional<Image> icon;  // written as a PNG file into the cache directory
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::shared_ptr<Menu> menu;
  MenuEventHandler on_menu_event;
};

}  // namespace platform
