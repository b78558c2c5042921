// Files dropped on the web view: their local paths go to the drop handlers,
// and the web view never navigates to them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/desktop/app_impl.h"
#include "platform/desktop/webview_signals.h"

namespace platform {
namespace {

// The local files a "text/uri-list" names, each once; addresses that name no
// file of this machine (links, another host's files) are not among them.
std::vector<std::string> paths_of(GtkSelectionData* selection) {
  DroppedPaths dropped;
  const std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(selection), g_strfreev);
  if (!uris) return {};
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    GCharPtr path{g_filename_from_uri(*uri, &host, nullptr)};
    const GCharPtr host_owner{host};
    if (path && is_local_file_host(host != nullptr ? host : "") && !dropped.add(path.get())) break;
  }
  return dropped.paths();
}

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

void report_drop(Window::Native& window) {
  window.drop_pending = false;
  if (window.dragged_paths.empty()) return;
  const std::vector<std::string> paths = std::move(window.dragged_paths);
  window.dragged_paths.clear();
  for (const auto& handler : window.app->drop_handlers) handler(window.label, paths);
}

// A new drag: what was kept of an earlier one is not its data.
void follow_drag(Window::Native& window, GdkDragContext* context) {
  if (window.drag.get() == context) return;
  window.drag = GObjectPtr<GdkDragContext>::share(context);
  window.dragged_paths.clear();
  window.drag_uris_known = false;
  window.drop_pending = false;
}

}  // namespace

// The web view asks for the dragged data while the pointer moves, so the
// paths are usually known when the drop comes; they are kept with the drag
// they belong to (GTK sends "drag-leave" just before "drag-drop", so leaving
// cannot be what forgets them).
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  if (gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string("text/uri-list")) return;
  auto* window = NativeLink::owner(data);
  if (window == nullptr) return;
  follow_drag(*window, context);
  window->dragged_paths = paths_of(selection);
  window->drag_uris_known = true;
  if (!window->drop_pending) return;
  // Only a drop of files was kept from the web view; anything else that
  // waited for its list is not taken.
  const bool files = !window->dragged_paths.empty();
  report_drop(*window);
  gtk_drag_finish(context, files ? TRUE : FALSE, FALSE, time);
}

// A drop of files ends here: the web view would otherwise leave the page for
// the dropped file (or run a dropped HTML file in its place). The page has no
// use for dropped files; the file-system scope does. Text and links go on to
// the web view, into the field under the pointer (a link never navigates:
// the policy refuses it).
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_uri_list(context)) return FALSE;
  auto* window = NativeLink::owner(data);
  if (window == nullptr) return TRUE;  // the window has gone: nothing to show it in
  follow_drag(*window, context);
  if (!window->drag_uris_known) {
    window->drop_pending = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }
  if (window->dragged_paths.empty()) return FALSE;
  report_drop(*window);
  gtk_drag_finish(context, TRUE, FALSE, time);
  return TRUE;
}

}  // namespace platform
