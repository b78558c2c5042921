/*
 * Builds the tray icon with its five-entry menu and routes menu clicks to on_tray_menu through
 * AppTrayShell, which maps the TrayShell calls onto the App. The background check item is stored
 * as TrayBackgroundItem state, so the tray handler and DesktopBackgroundUi reach the same item.
 * When the desktop shows no tray, WithoutTray state makes closing the window end the program.
 */
#include "lib/tray.h"

#include <cstdio>
#include <optional>
#include <string>

#include "context/built_in_config.h"
#include "lib/tray_menu.h"
#include "service/service_status.h"

namespace vantrel {
namespace {

class AppTrayShell final : public TrayShell {
 public:
  explicit AppTrayShell(platform::App& app) : app_(app) {}

  void show_main_window() override { vantrel::show_main_window(app_); }
  void emit(std::string_view event, const nlohmann::json& payload) override { app_.emit(event, payload); }
  void request_exit(int status) override { app_.request_exit(status); }
  platform::Result<bool> background_checked() override { return item().is_checked(); }
  platform::Result<void> set_background_checked(bool checked) override { return item().set_checked(checked); }

 private:
  // Registered by the setup step before the tray can send anything.
  platform::CheckMenuItem& item() { return *app_.state<TrayBackgroundItem>()->item; }
  platform::App& app_;
};

}  // namespace

platform::Result<void> setup_tray(platform::App& app) {
  using platform::CheckMenuItem;
  using platform::MenuItem;
  auto show = MenuItem::create("show", "Fenster öffnen", true, std::nullopt);
  if (!show) return platform::fail(show.error());
  auto refresh = MenuItem::create("refresh", "Status aktualisieren", true, std::nullopt);
  if (!refresh) return platform::fail(refresh.error());
  // The mark starts from the background mode read now, so the menu opens showing the stored mode.
  const bool background_mode = get_background_mode();
  auto background = CheckMenuItem::create("background", "Hintergrundmodus", true, background_mode, std::nullopt);
  if (!background) return platform::fail(background.error());
  auto shutdown = MenuItem::create("shutdown", "Workstation AUS", true, std::nullopt);
  if (!shutdown) return platform::fail(shutdown.error());
  auto quit = MenuItem::create("quit", "Nur Desktop beenden", true, std::nullopt);
  if (!quit) return platform::fail(quit.error());

  // The separator divides the window and mode entries from the two entries that end things.
  auto menu = platform::Menu::create({*show, *refresh, *background, platform::MenuSeparator{}, *shutdown, *quit});
  if (!menu) return platform::fail(menu.error());

  const std::optional<platform::RgbaImage> icon = app.default_window_icon();
  if (!icon) return platform::fail("application icon is not configured");

  // Registered before the icon is added, so no menu event can arrive while the state is still
  // missing. It holds the same item pointer that went into the menu.
  app.manage(TrayBackgroundItem{*background});

  platform::TrayIconSpec icon_spec;
  icon_spec.id = "main-tray";
  icon_spec.icon = platform::Image::copy_of(*icon);
  icon_spec.tooltip = "Vantrel Workstation";
  icon_spec.menu = *menu;
  icon_spec.on_menu_event = handle_tray_menu_event;
  // A failed add is returned as the framework reported it, and WithoutTray is then never
  // registered.
  if (auto added = app.add_tray_icon(std::move(icon_spec)); !added) return added;
  if (const std::optional<std::string> why = platform::tray_unavailable()) {
    std::fprintf(stderr, "tray: %s; closing the window ends the program\n", why->c_str());
    app.manage(WithoutTray{});
  }
  return {};
}

void handle_tray_menu_event(platform::App& app, const platform::MenuEvent& event) {
  AppTrayShell shell(app);
  on_tray_menu(event.id, shell);
}

void show_main_window(platform::App& app) {
  platform::Window* window = app.window(kMainWindowLabel);
  // With no window labelled main there is nothing to do. Each later step's result is dropped, so
  // one failing step does not stop the others.
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace vantrel
