/*
 * Builds tray menus out of GTK menu widgets and shows them through a tray indicator library that
 * is loaded at run time. Items are made one by one through make_item on the main thread.
 * Menu::create then appends their widgets to one GtkMenu and connects each item's "activate"
 * signal to an Activation that points at the menu's shared MenuSink. TrayIcon::create later fills
 * that sink with the application's handler, writes the icon as a PNG file and hands the menu to
 * the indicator, so items come before their menu and the menu before its tray icon. An item may
 * sit in one menu only.
 */
#include "platform/desktop/tray.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "platform/desktop/application.h"
#include "platform/desktop/gobject_ptr.h"
#include "platform/desktop/main_thread.h"
#include "platform/desktop/tray_icon.h"

namespace platform {
namespace {

// Where a menu sends its clicks; the tray icon fills it in.
struct MenuSink {
  // Empty until TrayIcon::create sets it; a click before then reaches on_item_activate, which
  // finds no callable and drops it.
  std::function<void(const std::string& id)> on_activate;
};

// Shared by item, menu and tray icon creation, which are all refused off the main thread.
constexpr const char* kMenuThreadRefusal = "menus can only be made on the main thread of a running application";

// No accelerator means nothing to do. gtk_accelerator_parse leaves the key at 0 for text it cannot
// read, which is refused with that text. If the item's child is no accel label, the accelerator is
// skipped without error.
Result<void> apply_accelerator(GtkWidget* item, const std::optional<std::string>& accelerator) {
  if (!accelerator) return {};
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator->c_str(), &key, &mods);
  if (key == 0) return fail("invalid accelerator `" + *accelerator + "`");
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
  return {};
}

// What every kind of menu item does on creation: refused off the main
// thread, then its widget made, enabled or not, with its accelerator.
template <typename Native, typename MakeWidget>
Result<std::unique_ptr<Native>> make_item(std::string&& id, bool enabled, const std::optional<std::string>& accelerator,
                                          MakeWidget make_widget) {
  if (auto ok = on_main_thread(kMenuThreadRefusal); !ok) return Error{ok.error()};
  auto native = std::make_unique<Native>();
  native->id = std::move(id);
  native->widget = GObjectPtr<GtkWidget>::adopt_floating(make_widget());
  gtk_widget_set_sensitive(native->widget.get(), enabled);
  // On failure the new Native is dropped here together with its widget reference, so no half-made
  // item escapes.
  if (auto ok = apply_accelerator(native->widget.get(), accelerator); !ok) return Error{ok.error()};
  return native;
}

}  // namespace

// Copies the pixels, so the Image stays valid after the RgbaImage it came from is gone.
Image Image::copy_of(const RgbaImage& image) {
  return Image{image.width, image.height, std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end())};
}

struct MenuItem::Native {
  std::string id;
  GObjectPtr<GtkWidget> widget;
  // Set by Menu::create; a second menu refuses the item, since one widget can be appended to one
  // menu shell only.
  bool in_menu = false;
};

struct CheckMenuItem::Native {
  std::string id;
  GObjectPtr<GtkWidget> widget;
  bool in_menu = false;
  // Its Activation holds a pointer to this flag. The menu keeps the item's shared_ptr in its
  // entries, which keeps the flag alive as long as the connection can fire.
  bool programmatic = false;  // set_checked in progress: not a click
};

struct Menu::Native {
  GObjectPtr<GtkWidget> menu;
  std::vector<MenuEntry> entries;
  // Shared so that each Activation holds only a weak_ptr: a click that arrives after the menu is
  // gone finds no sink and is ignored.
  std::shared_ptr<MenuSink> sink = std::make_shared<MenuSink>();
};

MenuItem::MenuItem(std::unique_ptr<Native> native) : native_(std::move(native)) {}
MenuItem::~MenuItem() = default;
const std::string& MenuItem::id() const { return native_->id; }

Result<std::shared_ptr<MenuItem>> MenuItem::create(std::string id, const std::string& label, bool enabled,
                                                   const std::optional<std::string>& accelerator) {
  auto native = make_item<Native>(std::move(id), enabled, accelerator,
                                  [&label] { return gtk_menu_item_new_with_label(label.c_str()); });
  if (!native) return Error{native.error()};
  return std::shared_ptr<MenuItem>(new MenuItem(std::move(*native)));
}

CheckMenuItem::CheckMenuItem(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CheckMenuItem::~CheckMenuItem() = default;
const std::string& CheckMenuItem::id() const { return native_->id; }

Result<std::shared_ptr<CheckMenuItem>> CheckMenuItem::create(std::string id, const std::string& label, bool enabled,
                                                             bool checked,
                                                             const std::optional<std::string>& accelerator) {
  // The mark is set before the widget is in any menu, so no activation is connected yet and none
  // is reported.
  auto native = make_item<Native>(std::move(id), enabled, accelerator, [&label, checked] {
    GtkWidget* widget = gtk_check_menu_item_new_with_label(label.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
    return widget;
  });
  if (!native) return Error{native.error()};
  return std::shared_ptr<CheckMenuItem>(new CheckMenuItem(std::move(*native)));
}

Result<bool> CheckMenuItem::is_checked() const {
  if (auto ok = on_main_thread("a menu item can only be read on the main thread"); !ok) return Error{ok.error()};
  return static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(native_->widget.get())));
}

Result<void> CheckMenuItem::set_checked(bool checked) {
  if (auto ok = on_main_thread("a menu item can only be changed on the main thread"); !ok) return ok;
  // GTK reports the change as an activation; the flag keeps it from being
  // taken for a click.
  native_->programmatic = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(native_->widget.get()), checked);
  // Signal emission is synchronous, so the handler has already run inside the call above and the
  // flag can be cleared at once.
  native_->programmatic = false;
  return {};
}

Menu::Menu(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Menu::~Menu() = default;

namespace {

// One per connected item, owned by the signal connection: the destroy notify given in
// connect_activation deletes it. programmatic stays null for plain items.
struct Activation {
  std::weak_ptr<MenuSink> sink;
  std::string id;
  const bool* programmatic = nullptr;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  // For example, set_checked(true) on an unchecked item raises the flag, GTK emits activate, and
  // the event stops here.
  if (activation->programmatic != nullptr && *activation->programmatic) return;
  if (auto sink = activation->sink.lock(); sink && sink->on_activate) sink->on_activate(activation->id);
}

void connect_activation(GtkWidget* widget, const std::shared_ptr<MenuSink>& sink, const std::string& id,
                        const bool* programmatic) {
  // The lambda is the closure's destroy notify, so the Activation lives exactly as long as the
  // connection.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_item_activate), new Activation{sink, id, programmatic},
      [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
}

}  // namespace

Result<std::shared_ptr<Menu>> Menu::create(std::vector<MenuEntry> entries) {
  if (auto ok = on_main_thread(kMenuThreadRefusal); !ok) return Error{ok.error()};
  auto native = std::make_unique<Native>();
  native->menu = GObjectPtr<GtkWidget>::adopt_floating(gtk_menu_new());
  GtkMenuShell* shell = GTK_MENU_SHELL(native->menu.get());
  for (const MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<std::shared_ptr<MenuItem>>(&entry)) {
      auto& n = (*item)->native();
      // An item that is already in a menu makes the whole new menu fail, not just that entry.
      if (n.in_menu) return fail("menu item `" + n.id + "` is already in a menu");
      n.in_menu = true;
      connect_activation(n.widget.get(), native->sink, n.id, nullptr);
      gtk_menu_shell_append(shell, n.widget.get());
    } else if (const auto* check = std::get_if<std::shared_ptr<CheckMenuItem>>(&entry)) {
      auto& n = (*check)->native();
      if (n.in_menu) return fail("menu item `" + n.id + "` is already in a menu");
      n.in_menu = true;
      connect_activation(n.widget.get(), native->sink, n.id, &n.programmatic);
      gtk_menu_shell_append(shell, n.widget.get());
    } else {
      // A separator gets a fresh widget each time; it has no handle and is not kept.
      gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
    }
  }
  // Shows every appended widget at once, so the items appear when the indicator opens the menu.
  gtk_widget_show_all(native->menu.get());
  // Keeps the item handles, and with them their Natives, alive as long as the menu.
  native->entries = std::move(entries);
  return std::shared_ptr<Menu>(new Menu(std::move(native)));
}

// --- tray icon ---------------------------------------------------------------

namespace {

// The indicator library is loaded at run time, so the program also starts on
// desktops without it.
struct IndicatorLibrary {
  using NewFn = GObject* (*)(const char*, const char*, int);
  using SetStatusFn = void (*)(GObject*, int);
  using SetMenuFn = void (*)(GObject*, GtkMenu*);
  using SetTextFn = void (*)(GObject*, const char*);
  using SetIconFullFn = void (*)(GObject*, const char*, const char*);

  NewFn create = nullptr;
  SetStatusFn set_status = nullptr;
  SetMenuFn set_menu = nullptr;
  SetIconFullFn set_icon_full = nullptr;
  SetTextFn set_title = nullptr;

  // nullptr when neither library could be used; failure() then holds the reasons.
  static const IndicatorLibrary* get() { return loaded().library; }
  // Why neither library could be used; empty when one was.
  static const std::string& failure() { return loaded().failure; }

 private:
  struct Loaded {
    const IndicatorLibrary* library = nullptr;
    std::string failure;
  };
  static const Loaded& loaded() {
    // A function-local static: load runs once, on the first call, and C++ makes that first
    // initialisation thread-safe.
    static const Loaded once = load();
    return once;
  }
  static Loaded load() {
    Loaded result;
    // Tried in this order; each name's reason is joined to the failure text with "; ".
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = dlerror();
        if (!result.failure.empty()) result.failure += "; ";
        result.failure += why != nullptr ? why : name;
        continue;
      }
      auto* lib = new IndicatorLibrary;  // lives as long as the process, like the library
      lib->create = reinterpret_cast<NewFn>(dlsym(handle, "app_indicator_new"));
      lib->set_status = reinterpret_cast<SetStatusFn>(dlsym(handle, "app_indicator_set_status"));
      lib->set_menu = reinterpret_cast<SetMenuFn>(dlsym(handle, "app_indicator_set_menu"));
      lib->set_icon_full = reinterpret_cast<SetIconFullFn>(dlsym(handle, "app_indicator_set_icon_full"));
      lib->set_title = reinterpret_cast<SetTextFn>(dlsym(handle, "app_indicator_set_title"));
      // set_title is optional and checked again before use; the other four are needed.
      if (lib->create && lib->set_status && lib->set_menu && lib->set_icon_full) {
        result.library = lib;
        // Cleared so that a library loaded by the second name reports no failure, even though the
        // first name failed.
        result.failure.clear();
        return result;
      }
      delete lib;
      dlclose(handle);
      if (!result.failure.empty()) result.failure += "; ";
      result.failure += std::string(name) + " lacks the indicator functions";
    }
    return result;
  }
};

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

Result<std::string> write_icon_file(const Image& icon, const std::string& dir, const std::string& name) {
  // The pixels must fill the size exactly, four bytes each: a 16 by 16 icon needs 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return fail("the tray icon's pixels do not match its size");
  }
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail("cannot create the folder " + dir);
  // The pixbuf borrows icon.rgba without copying it and has no destroy function, so the pixels
  // must stay alive until the save below returns, which they do through the const reference.
  GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
  // Named after the tray id, so a second icon with the same id writes over the same file.
  const std::string path = dir + "/" + name + ".png";
  GErrorPtr error;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", GErrorOut(error), nullptr)) {
    return fail("cannot write the tray icon: " + std::string(error ? error->message : "unknown error"));
  }
  return path;
}

}  // namespace

// nullopt once a library is loaded; otherwise the reasons gathered by IndicatorLibrary::load.
std::optional<std::string> tray_unavailable() {
  if (IndicatorLibrary::get() != nullptr) return std::nullopt;
  return "no indicator library could be loaded (" + IndicatorLibrary::failure() + ")";
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TrayIconSpec icon_spec, App& app, const std::string& cache_dir) {
  if (auto ok = on_main_thread(kMenuThreadRefusal); !ok) return Error{ok.error()};
  auto tray = std::unique_ptr<TrayIcon>(new TrayIcon);
  if (icon_spec.menu) {
    // Captures the App by reference, so the App must outlive every click on this menu; the handler
    // itself is copied into the lambda.
    icon_spec.menu->native().sink->on_activate = [&app, handler = icon_spec.on_menu_event](const std::string& id) {
      if (handler) handler(app, MenuEvent{id});
    };
  }
  const std::string icon_dir = cache_dir + "/tray-icon";
  std::string icon_name = "image-missing";
  if (icon_spec.icon) {
    auto written = write_icon_file(*icon_spec.icon, icon_dir, icon_spec.id);
    if (!written) return Error{written.error()};
    icon_name = written.value();
  }
  // Without a library the tray icon is still returned with its spec, but no indicator is made and
  // nothing shows.
  if (const IndicatorLibrary* lib = IndicatorLibrary::get()) {
    // An absolute file name as the icon name, not a theme folder: the
    // library's fallback icon reads past the end of the theme search path.
    tray->indicator_ =
        GObjectPtr<GObject>::adopt(lib->create(icon_spec.id.c_str(), icon_name.c_str(), kCategoryApplicationStatus));
    if (!tray->indicator_) return fail("the tray icon could not be created");
    // The tooltip is passed as the icon's description, or an empty text when there is none.
    lib->set_icon_full(tray->indicator_.get(), icon_name.c_str(), icon_spec.tooltip ? icon_spec.tooltip->c_str() : "");
    if (icon_spec.title && lib->set_title) lib->set_title(tray->indicator_.get(), icon_spec.title->c_str());
    if (icon_spec.menu) lib->set_menu(tray->indicator_.get(), GTK_MENU(icon_spec.menu->native().menu.get()));
    lib->set_status(tray->indicator_.get(), kStatusActive);
  }
  // Keeping the spec keeps the menu, and through it the items and their sink, alive as long as the
  // tray icon.
  tray->spec_ = std::move(icon_spec);
  return tray;
}

}  // namespace platform
