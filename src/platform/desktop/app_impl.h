#pragma once
// Internals shared by the files of the application: the state behind App and
// Window. Not part of the interface.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/bridge/bridge_protocol.h"
#include "platform/bridge/bridge_router.h"
#include "platform/bridge/events.h"
#include "platform/bridge/page_guard.h"
#include "platform/desktop/application.h"
#include "platform/desktop/gobject_ptr.h"
#include "platform/desktop/handler_link.h"
#include "platform/desktop/tray_icon.h"

namespace platform {

struct Window::Native {
  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  // The view and the window may outlive the record: their handlers find it gone.
  ~Native() { link.clear(); }

  HandlerLink<Native> link{this};  // what the window's and the view's handlers hold
  App::Impl* app = nullptr;
  std::string label;
  WindowSpec spec;
  GObjectPtr<GtkWidget> window;
  GObjectPtr<WebKitWebView> view;
  GObjectPtr<WebKitUserContentManager> content;
  std::string key;                         // the bridge key of the document on show
  std::string next_key;                    // the key handed to the load in progress
  std::uint64_t load = 0;                  // the page load of `key`; 0: no document to serve
  std::uint64_t next_load = 0;             // the page load of `next_key`
  GObjectPtr<GdkDragContext> drag;         // the last drag over the view
  std::vector<std::string> dragged_paths;  // its local files, until they are reported
  bool drag_uris_known = false;            // its "text/uri-list" has arrived
  bool drop_pending = false;               // dropped, waiting for that list
  ReloadBudget reloads;                    // after the web process ended
  bool destroyed = false;
  std::unique_ptr<Window> handle;
};

struct App::Impl {
  explicit Impl(AppConfig config_in) : config(std::move(config_in)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  HandlerLink<Impl> link{this};  // what the web context's, views' and content managers' handlers hold
  App app{this};
  AppConfig config;
  std::vector<Extension> extensions;
  CommandHandler event_commands;  // the framework's own groups
  CommandHandler app_commands;
  CommandRoutes routes;
  SetupHook setup;
  WindowEventHandler window_events;
  std::vector<FileDropHandler> drop_handlers;
  std::vector<PageLoadEndHandler> load_end_handlers;
  std::uint64_t loads_begun = 0;

  GObjectPtr<WebKitWebContext> context;
  std::string page_base;  // "vantrel://localhost/"
  std::map<std::string, std::unique_ptr<Window::Native>, std::less<>> windows;
  bool windows_created = false;
  bool automation = false;  // views are made for a WebDriver session
  std::map<std::type_index, std::shared_ptr<std::any>> state;
  EventRegistry events;
  std::vector<std::unique_ptr<TrayIcon>> trays;

  bool running = false;                             // inside the main loop
  bool ready = false;                               // setup step returned: page commands are served
  std::vector<std::function<void()>> before_ready;  // calls that arrived earlier
  std::optional<int> exit_status;
  bool exiting = false;
  gint64 exit_deadline = 0;

  // window.cpp
  Result<void> create_windows();
  Result<Window::Native*> create_window(const WindowSpec& spec);
  Window::Native* find_window(std::string_view label);
  Window::Native* window_of_view(WebKitWebView* view);
  Window::Native* window_of_content(WebKitUserContentManager* content);

  // webview.cpp
  Result<void> create_context();
  GObjectPtr<WebKitWebView> create_view(Window::Native& window);
  // The address of the window's page document ("vantrel://localhost/index.html").
  std::string page_document(const Window::Native& window) const;
  void load_page(Window::Native& window);
  // Exiting: answers still being read by WebKit, and a round trip through
  // every page so that what was sent before has arrived.
  static int answers_in_flight();
  void flush_views(std::function<void()> done);
  void deliver(const EventDelivery& delivery, std::string_view event, const nlohmann::json& payload);

  // Admission steps 2 to 6 and the dispatch, once the key has passed.
  void dispatch_call(Window::Native& window, std::uint64_t load, const CallOrigin& origin, std::string command,
                     ReadCallInput input, Responder::Sink sink);
  // Tells the handlers that a page load is over (nothing for 0).
  void end_page_load(const Window::Native& window, std::uint64_t load);
  // The window's document and the load not yet committed both end (its page
  // is gone): no call of either is served any more.
  void end_current_loads(Window::Native& window);

  // builtin_commands.cpp: the `event` and `app` groups.
  bool handle_event_command(CommandCall& call);
  bool handle_app_command(CommandCall& call);
};

using ImplLink = HandlerLink<App::Impl>;
using NativeLink = HandlerLink<Window::Native>;

}  // namespace platform
