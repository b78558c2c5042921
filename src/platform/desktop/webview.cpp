// The web view: its context with persistent storage, its signals, the page's
// loads with their keys and the document-start script.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/app_impl.h"
#include "platform/desktop/message_envelope.h"
#include "platform/desktop/webview_signals.h"

namespace platform {
namespace {

#ifdef VANTREL_AUTOMATION
// Test builds only: tests turn this on to see the page's console and CSP refusals.
constexpr const char* kConsoleEnv = "VANTREL_WEBVIEW_CONSOLE";
#endif

std::string user_dir(const char* base, const std::string& identifier) {
  GCharPtr dir(g_build_filename(base, identifier.c_str(), nullptr));
  return dir.get();
}

// Every page load gets a fresh key; the document-start script hands it over.
// The page on show keeps its own key until the new document commits: until
// then it is still the current page (and stays so if the load fails), and
// its calls must not be dropped.
void install_key(Window::Native& window) {
  // A load that began and never committed had no document: it is over.
  if (window.next_load != window.load) window.app->end_page_load(window, window.next_load);
  window.next_load = ++window.app->loads_begun;
  window.next_key = bridge::make_key();
  webkit_user_content_manager_remove_all_scripts(window.content.get());
  const std::string source = bridge::bootstrap_script(window.next_key);
  const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(window.content.get(), script.get());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = ImplLink::owner(data);
  Window::Native* window = impl != nullptr ? impl->window_of_view(view) : nullptr;
  if (window == nullptr) return;
  if (event == WEBKIT_LOAD_STARTED) {
    install_key(*window);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // The old document is gone: its key, listeners and everything its calls
    // made go with it.
    if (window->load != window->next_load) impl->end_page_load(*window, window->load);
    window->key = window->next_key;
    window->load = window->next_load;
    impl->events.forget_webview(window->label);
  }
}

}  // namespace

Result<void> App::Impl::create_context() {
  const std::string& identifier = config.identity.identifier;
  if (identifier.empty()) return fail("the application needs an identifier");
  const std::string data_dir = user_dir(g_get_user_data_dir(), identifier);
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), identifier);
  GObjectPtr<WebKitWebsiteDataManager> manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
  context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!context) return fail("the web context could not be created");
  page_base = std::string(bridge::kPageScheme) + "://localhost/";
  // WebKit has no way to take a scheme back: the handlers hold a link.
  webkit_web_context_register_uri_scheme(context.get(), std::string(bridge::kPageScheme).c_str(), on_asset_request,
                                         link.share(), ImplLink::release);
  webkit_web_context_register_uri_scheme(context.get(), std::string(bridge::kScheme).c_str(), on_ipc_request,
                                         link.share(), ImplLink::release);
#ifdef VANTREL_AUTOMATION
  webkit_web_context_set_automation_allowed(context.get(), TRUE);
  link.connect(context.get(), "automation-started", G_CALLBACK(on_automation_started));
#endif
  return {};
}

GObjectPtr<WebKitWebView> App::Impl::create_view(Window::Native& window) {
  if (!window.content) {
    window.content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        window.content.get(), std::string(bridge::kMessageHandler).c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + std::string(bridge::kMessageHandler);
    link.connect(window.content.get(), signal.c_str(), G_CALLBACK(on_script_message));
  }
  auto view = GObjectPtr<WebKitWebView>::adopt_floating(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", window.content.get(),
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(view.get());
  webkit_settings_set_enable_javascript(settings, !window.spec.javascript_disabled);
  if (window.spec.user_agent) webkit_settings_set_user_agent(settings, window.spec.user_agent->c_str());
  webkit_settings_set_enable_developer_extras(settings, window.spec.devtools.value_or(false));
#ifdef VANTREL_AUTOMATION
  if (const char* console = std::getenv(kConsoleEnv); console != nullptr && std::strcmp(console, "1") == 0) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
#endif
  // WebKitGTK binds no zoom keys of its own, so zoom by keyboard is off, as
  // check_window_definition holds `zoom_hotkeys_enabled`.
  link.connect(view.get(), "load-changed", G_CALLBACK(on_load_changed));
  link.connect(view.get(), "decide-policy", G_CALLBACK(on_decide_policy));
  link.connect(view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated));
  if (window.spec.drag_drop_enabled) {
    window.link.connect(view.get(), "drag-data-received", G_CALLBACK(on_drag_data_received));
    window.link.connect(view.get(), "drag-drop", G_CALLBACK(on_drag_drop));
  }
#ifdef VANTREL_AUTOMATION
  link.connect(view.get(), "close", G_CALLBACK(on_view_close));
#endif
  return view;
}

std::string App::Impl::page_document(const Window::Native& window) const {
  std::string_view path = window.spec.url;
  while (path.starts_with('/')) path.remove_prefix(1);
  return page_base + std::string(path);
}

void App::Impl::load_page(Window::Native& window) {
  install_key(window);
  webkit_web_view_load_uri(window.view.get(), page_document(window).c_str());
}

void App::Impl::flush_views(std::function<void()> done) {
  // A script run is answered only after everything sent to the page before it.
  auto remaining = std::make_shared<std::pair<int, std::function<void()>>>(0, std::move(done));
  for (auto& [label, window] : windows) {
    ++remaining->first;
    webkit_web_view_evaluate_javascript(
        window->view.get(), "0", -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          GErrorPtr error;
          GObjectPtr<JSCValue>::adopt(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, GErrorOut(error)));
          auto* left = static_cast<std::shared_ptr<std::pair<int, std::function<void()>>>*>(data);
          if (--(*left)->first == 0 && (*left)->second) (*left)->second();
          delete left;
        },
        new std::shared_ptr<std::pair<int, std::function<void()>>>(remaining));
  }
  if (remaining->first == 0 && remaining->second) remaining->second();
}

void App::Impl::deliver(const EventDelivery& delivery, std::string_view event, const nlohmann::json& payload) {
  Window::Native* window = find_window(delivery.webview_label);
  if (window == nullptr) return;
  const std::string script = bridge::event_script(delivery.handler, event, delivery.listener, payload);
  webkit_web_view_evaluate_javascript(window->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace platform
