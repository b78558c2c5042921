#pragma once
// The application: the GTK main loop, its windows with their web views, the
// command bridge, events, shared state and the tray. src/lib builds one with
// AppBuilder and talks to it through App; no GTK type shows here.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge/bridge.h"
#include "platform/bridge/window_spec.h"
#include "platform/core/result.h"
#include "platform/desktop/tray.h"

namespace platform {

// The framework's own version text ("plugin:app|framework_version").
inline constexpr std::string_view kFrameworkVersion = "1.0.0";

struct AppIdentity {
  std::string product_name;  // "Vantrel Workstation"
  std::string version;       // "1.0.10"
  std::string identifier;    // "vantrel.workstation": names the per-user data and cache folders
};

// One answer of the page's asset server.
struct WebAsset {
  int status = 200;
  std::string content_type;
  Headers headers;
  std::vector<std::uint8_t> body;
};
// From an application path ("/index.html", "/assets/x.js") to its answer.
using AssetServer = std::function<WebAsset(std::string_view path)>;

// Everything the framework needs to know about the application to run it.
struct AppConfig {
  AppIdentity identity;
  std::vector<WindowSpec> windows;  // those with `create` are made when the loop is ready
  AssetServer assets;
  std::optional<RgbaImage> default_window_icon;  // pixels must outlive the run
  CommandAdmission admission;                    // empty: default_command_admission of the first window
};

class App;

class Window {
 public:
  const std::string& label() const;
  App& app() const;
  Result<void> show();
  Result<void> hide();
  Result<void> unminimize();
  Result<void> set_focus();

  struct Native;
  Native& native() const { return *native_; }
  explicit Window(Native* native) : native_(native) {}

 private:
  Native* native_;
};

class WindowEvent {
 public:
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Only meaningful for CloseRequested: keep the window.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using FileDropHandler = std::function<void(const std::string& window_label, const std::vector<std::string>& paths)>;
using PageLoadEndHandler = std::function<void(const std::string& window_label, std::uint64_t page_load)>;

// A group of framework commands reached as "plugin:<name>|<command>".
struct Extension {
  std::string name;
  // Optional; runs once on the main thread when the loop is ready, before any
  // window exists.
  std::function<void(App&)> setup;
  // Returns false for a command the extension does not have (the bridge then
  // refuses it with "Command {name} not found").
  CommandHandler handle;
};

class App {
 public:
  // Shared state, one value per type. manage() returns false (and keeps the
  // old value) when the type is already registered.
  template <class T>
  bool manage(T value) {
    return manage_any(typeid(T), std::make_shared<std::any>(std::move(value)));
  }
  template <class T>
  T* state() {
    std::any* slot = state_any(typeid(T));
    return slot == nullptr ? nullptr : std::any_cast<T>(slot);
  }

  // nullptr when no window has that label.
  Window* window(std::string_view label);

  // Sends an event to every web view of the application.
  void emit(std::string_view event, const nlohmann::json& payload);

  // Ends the loop with that status once control returns to it, so an answer
  // handed to the bridge before the request still reaches the page.
  void request_exit(int status);

  // Queues a task on the main loop (never runs it inline); callable from any
  // thread.
  void post(std::function<void()> task);

  Result<void> add_tray_icon(TrayIconSpec spec);

  std::optional<RgbaImage> default_window_icon() const;
  const AppIdentity& identity() const;
  // The per-user cache folder of the application (created on demand).
  std::string cache_dir() const;

  // Paths dropped onto a window's web view (files and folders).
  void on_file_drop(FileDropHandler handler);
  // A page load is over: its document was replaced or reloaded, its web
  // process ended, or its window went. No call of that load comes after.
  void on_page_load_end(PageLoadEndHandler handler);

  struct Impl;
  Impl& impl() { return *impl_; }
  explicit App(Impl* impl) : impl_(impl) {}

 private:
  bool manage_any(std::type_index type, std::shared_ptr<std::any> value);
  std::any* state_any(std::type_index type);
  Impl* impl_;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // The program's own commands (names without "plugin:").
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& extension(Extension extension);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);

  // Runs the main loop until an exit request; returns its status. When the
  // loop is ready the windows are created, then the setup hook runs once; a
  // failure of either ends the process at once with status 101 and
  // "Failed to setup app: ..." on standard error. An error return means the
  // application could not run at all.
  Result<int> run(AppConfig config) &&;

 private:
  struct Registrations;
  std::unique_ptr<Registrations> regs_;
};

}  // namespace platform
