// Windows made from WindowSpec, their requests and their events.

#include <gtk/gtk.h>

#include "platform/desktop/app_impl.h"
#include "platform/desktop/main_thread.h"
#include "platform/desktop/native.h"

namespace platform {
namespace {

// The refusal each Window request hands to on_main_thread; when that check fails, the request
// returns its result before touching any widget.
constexpr const char* kWindowThreadRefusal = "window requests belong on the main thread";

// The event is sent only when the app has a window_events callback and the window still has its
// handle; otherwise it is built and dropped, and close_prevented keeps its default.
void send_window_event(Window::Native& window, WindowEvent& event) {
  if (window.app->window_events && window.handle) window.app->window_events(*window.handle, event);
}

// Returning TRUE stops GTK's default handling, so the window stays open when a listener prevented
// the close; FALSE, also given when the record is gone, lets GTK go on and destroy it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = NativeLink::owner(data);
  if (window == nullptr) return FALSE;
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  send_window_event(*window, event);
  return event.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = NativeLink::owner(data);
  // The destroyed flag turns a second destroy signal for the same record into a no-op, so
  // Destroyed is sent and the loads are ended only once.
  if (window == nullptr || window->destroyed) return;
  window->destroyed = true;
  WindowEvent event(WindowEvent::Kind::Destroyed);
  send_window_event(*window, event);
  window->app->events.forget_webview(window->label);
  window->app->end_current_loads(*window);
  // The label is free again; the record itself goes once control is back in
  // the loop, since GTK is still inside this window's signal.
  App::Impl* app = window->app;
  // Extracting frees the label at once, so create_window can use it again, while release() keeps
  // the record alive because this handler is still running with it.
  auto node = app->windows.extract(window->label);
  if (!node.empty()) {
    auto* owned = node.mapped().release();
    // Nothing else owns the record after release(): the idle callback deletes it once the loop
    // regains control, and its null destroy notify adds no second free.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer record) -> gboolean {
          delete static_cast<Window::Native*>(record);
          return G_SOURCE_REMOVE;
        },
        owned, nullptr);
  }
}

// One handler serves both focus-in and focus-out, told apart by focus->in; returning FALSE lets
// GTK's own focus handling go on.
gboolean on_focus_change(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* window = NativeLink::owner(data);
  if (window == nullptr) return FALSE;
  WindowEvent event(focus->in ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused);
  send_window_event(*window, event);
  return FALSE;
}

}  // namespace

Result<void> App::Impl::create_windows() {
  // Runs once per Impl: later calls succeed without making anything. The loop stops at the first
  // definition that fails its check or its creation, and windows made before it stay.
  if (windows_created) return {};
  windows_created = true;
  for (const WindowSpec& definition : config.windows) {
    if (!definition.create) continue;
    if (auto supported = check_window_definition(definition); !supported) return Error{supported.error()};
    if (auto made = create_window(definition); !made) return Error{made.error()};
  }
  return {};
}

// An empty label, a label already in the map and a non-positive size are refused before any GTK
// object exists; an inner size of 800x0, for example, is refused.
Result<Window::Native*> App::Impl::create_window(const WindowSpec& spec) {
  if (spec.label.empty()) return fail("a window needs a label");
  if (find_window(spec.label) != nullptr) return fail("a window with the label `" + spec.label + "` already exists");
  if (spec.inner_size.width <= 0 || spec.inner_size.height <= 0) {
    return fail("the window `" + spec.label + "` needs a positive size");
  }
  auto native = std::make_unique<Window::Native>();
  native->app = this;
  native->label = spec.label;
  native->spec = spec;
  // The handle points back at this record; send_window_event gives *handle to the window_events
  // callback.
  native->handle = std::make_unique<Window>(native.get());

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  native->window = GObjectPtr<GtkWidget>::share(widget);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.inner_size.width, spec.inner_size.height);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_keep_below(window, spec.always_on_bottom);
  if (spec.visible_on_all_workspaces) gtk_window_stick(window);
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position is applied only when both x and y are set; one of them alone is ignored.
  if (spec.x && spec.y) gtk_window_move(window, *spec.x, *spec.y);
  if (spec.max_inner_size) {
    // Only the maximum goes into geometry hints; the minimum is set on the view below, so it
    // bounds the content.
    GdkGeometry hints{};
    hints.max_width = spec.max_inner_size->width;
    hints.max_height = spec.max_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
  }
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);
  // The icon is used only when its RGBA buffer holds exactly width*height*4 bytes, e.g. 4096 bytes
  // for 32x32; otherwise no icon is set. Rows are read with a stride of width*4, with alpha and 8
  // bits per channel.
  if (auto icon = config.default_window_icon;
      icon && icon->rgba.size() == static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4) {
    GBytesPtr pixels(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4));
    gtk_window_set_icon(window, pixbuf.get());
  }

  // create_view reads native->spec and makes native->content when the window has none yet.
  native->view = create_view(*native);
  GtkWidget* view = GTK_WIDGET(native->view.get());
  // The minimum applies to the content, as the inner size does.
  if (spec.min_inner_size) gtk_widget_set_size_request(view, spec.min_inner_size->width, spec.min_inner_size->height);
  gtk_container_add(GTK_CONTAINER(widget), view);

  // The handlers fetch this record through NativeLink::owner and do nothing when it yields none.
  native->link.connect(widget, "delete-event", G_CALLBACK(on_delete_event));
  native->link.connect(widget, "destroy", G_CALLBACK(on_destroy));
  native->link.connect(widget, "focus-in-event", G_CALLBACK(on_focus_change));
  native->link.connect(widget, "focus-out-event", G_CALLBACK(on_focus_change));

  // The raw pointer is taken before the move empties native; it stays valid because the map now
  // owns the record.
  Window::Native* raw = native.get();
  windows.emplace(spec.label, std::move(native));
  // The page is loaded only once the window is in the map, since the load signals find their
  // window through window_of_view.
  load_page(*raw);
  if (spec.visible) {
    gtk_widget_show_all(widget);
  } else {
    // A hidden window still shows its view and is realized without being mapped; a later show()
    // maps it.
    gtk_widget_show(view);
    gtk_widget_realize(widget);
  }
  return raw;
}

Window::Native* App::Impl::find_window(std::string_view label) {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// A linear scan over every window; nullptr when no window holds this view. window_of_content below
// works the same way.
Window::Native* App::Impl::window_of_view(WebKitWebView* view) {
  for (auto& [label, window] : windows) {
    if (window->view.get() == view) return window.get();
  }
  return nullptr;
}

Window::Native* App::Impl::window_of_content(WebKitUserContentManager* content) {
  for (auto& [label, window] : windows) {
    if (window->content.get() == content) return window.get();
  }
  return nullptr;
}

// --- Window requests ---------------------------------------------------------------

const std::string& Window::label() const { return native_->label; }

App& Window::app() const { return native_->app->app; }

Result<void> Window::show() {
  if (auto ok = on_main_thread(kWindowThreadRefusal); !ok) return ok;
  gtk_widget_show_all(native_->window.get());
  return {};
}

Result<void> Window::hide() {
  if (auto ok = on_main_thread(kWindowThreadRefusal); !ok) return ok;
  gtk_widget_hide(native_->window.get());
  return {};
}

Result<void> Window::unminimize() {
  if (auto ok = on_main_thread(kWindowThreadRefusal); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(native_->window.get()));
  return {};
}

Result<void> Window::set_focus() {
  if (auto ok = on_main_thread(kWindowThreadRefusal); !ok) return ok;
  gtk_window_present(GTK_WINDOW(native_->window.get()));
  return {};
}

// Gives nullptr for an unknown label; gtk_file_chooser passes the result as the dialog's parent.
GtkWindow* native_window(App& app, std::string_view label) {
  Window::Native* window = app.impl().find_window(label);
  return window == nullptr ? nullptr : GTK_WINDOW(window->window.get());
}

}  // namespace platform
