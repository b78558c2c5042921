// Test builds only (built with automation): a WebDriver session drives the
// application's first window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "platform/desktop/app_impl.h"
#include "platform/desktop/webview_signals.h"

namespace platform {

// Destroys the top-level window whose view is closing. A view that belongs to none of the
// application's windows is left alone.
void on_view_close(WebKitWebView* view, gpointer data) {
  auto* impl = ImplLink::owner(data);
  // A null owner means the application record has gone while WebKit still held this connection;
  // nothing is left to close.
  if (impl == nullptr) return;
  if (Window::Native* window = impl->window_of_view(view)) gtk_widget_destroy(window->window.get());
}

namespace {

// The WebDriver session's browsing context is the application's first window
// itself: its view is replaced by one controlled by automation, with the same
// page and bridge.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return nullptr;
  impl->automation = true;
  // A session can start before the application has made its windows. If creating them fails, the
  // session gets no view.
  if (!impl->windows_created) {
    if (auto created = impl->create_windows(); !created) return nullptr;
  }
  // The first configured window is chosen by label. If no window is configured, or that label
  // finds none, the window the map yields first is used instead.
  Window::Native* window =
      impl->config.windows.empty() ? nullptr : impl->find_window(impl->config.windows.front().label);
  if (window == nullptr) {
    if (impl->windows.empty()) return nullptr;
    window = impl->windows.begin()->second.get();
  }
  // Each window's view is replaced once. A later request for a view gets the automation-controlled
  // one that is already in place.
  if (!webkit_web_view_is_controlled_by_automation(window->view.get())) {
    // The old widget is taken before `window->view` is reassigned, because the container removal
    // below still needs it.
    GtkWidget* old_view = GTK_WIDGET(window->view.get());
    GObjectPtr<WebKitWebView> view = impl->create_view(*window);
    // The new view keeps the window's minimum inner size.
    if (window->spec.min_inner_size) {
      gtk_widget_set_size_request(GTK_WIDGET(view.get()), window->spec.min_inner_size->width,
                                  window->spec.min_inner_size->height);
    }
    // The window holds a single child, so the old view must be removed before the new one is
    // added.
    gtk_container_remove(GTK_CONTAINER(window->window.get()), old_view);
    window->view = std::move(view);
    gtk_container_add(GTK_CONTAINER(window->window.get()), GTK_WIDGET(window->view.get()));
    gtk_widget_show(GTK_WIDGET(window->view.get()));
    // The new view starts empty and needs the page loaded again.
    impl->load_page(*window);
  }
  return window->view.get();
}

}  // namespace

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return;
  // The info object is released when this scope ends, on every path.
  const std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> owned(
      webkit_application_info_new(), webkit_application_info_unref);
  WebKitApplicationInfo* info = owned.get();
  webkit_application_info_set_name(info, impl->config.identity.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // The numbers are read from the dotted version text. For example, "2.5" gives 2, 5, 0, because
  // an unparsed field stays 0. Text that does not start with a number gives 0, 0, 0.
  std::sscanf(impl->config.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  // The connection goes through the link, so a late "create-web-view" finds no owner rather than
  // freed memory.
  impl->link.connect(session, "create-web-view", G_CALLBACK(on_create_web_view));
}

}  // namespace platform
