// What the window may show (its page and nothing else), and the end of the
// web process that showed it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/app_impl.h"
#include "platform/desktop/webview_signals.h"

namespace platform {
namespace {

#ifdef VANTREL_AUTOMATION
// Test builds only: one more origin the window may show, so that tests can
// see how the bridge meets a page of another origin.
constexpr const char* kForeignOriginEnv = "VANTREL_TEST_FOREIGN_ORIGIN";
#endif

bool may_show(const App::Impl& impl, const Window::Native& window, std::string_view address) {
  if (is_page_document(address, impl.page_document(window))) return true;
#ifdef VANTREL_AUTOMATION
  const char* foreign = std::getenv(kForeignOriginEnv);
  if (foreign != nullptr && *foreign != '\0' && is_page_address(address, foreign)) return true;
#endif
  return false;
}

}  // namespace

// The window shows its page and nothing else. A location change, a form or
// a link to another place (or a drop, in a window whose drops reach the web
// view) would replace the page and all its state with no way back; a new
// window would be one the program knows nothing of.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  App::Impl* impl = ImplLink::owner(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri != nullptr ? uri : "";
  const Window::Native* window = impl != nullptr ? impl->window_of_view(view) : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && window != nullptr && may_show(*impl, *window, address)) {
    return FALSE;
  }
  // A data address can be long; the line shows its start.
  constexpr std::size_t kShown = 300;
  std::fprintf(stderr, "web view: refused %s %.*s%s\n",
               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "a new window for" : "to leave the page for",
               static_cast<int>(std::min(address.size(), kShown)), address.c_str(),
               address.size() > kShown ? "..." : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

namespace {

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was terminated";
  }
  return "for an unknown reason";
}

// Text for the user, in the page's language, where the page was.
constexpr const char* kPageLostText =
    "Die Oberfläche ist mehrmals kurz hintereinander abgestürzt und wird nicht mehr neu geladen.\n"
    "Bitte das Programm neu starten.";

void show_page_lost(Window::Native& window) {
  GtkContainer* frame = GTK_CONTAINER(window.window.get());
  if (gtk_widget_get_parent(GTK_WIDGET(window.view.get())) == GTK_WIDGET(frame)) {
    gtk_container_remove(frame, GTK_WIDGET(window.view.get()));
  }
  GtkWidget* label = gtk_label_new(kPageLostText);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(frame, label);
  gtk_widget_show(label);
}

}  // namespace

// A page whose web process ended is gone: WebKit shows nothing until it is
// loaded again. The load gives it a fresh key and forgets its listeners, as
// every load does.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = ImplLink::owner(data);
  Window::Native* window = impl != nullptr ? impl->window_of_view(view) : nullptr;
  if (window == nullptr) return;
  // Its document is gone with the process, and no call of it is served.
  impl->end_current_loads(*window);
  if (!window->reloads.reload_after_end(g_get_monotonic_time())) {
    std::fprintf(stderr,
                 "web view: the page of the window `%s` ended (%s), %d times in a row within a short time: "
                 "not loading it again\n",
                 window->label.c_str(), termination_reason(reason), ReloadBudget::kQuickEnds);
    show_page_lost(*window);
    return;
  }
  std::fprintf(stderr, "web view: the page of the window `%s` ended (%s); loading it again\n", window->label.c_str(),
               termination_reason(reason));
  // Loaded from the loop, not from inside WebKit's report of the end.
  impl->app.post([owner = impl->link.handle(), label = window->label] {
    App::Impl* impl = *owner;
    if (Window::Native* again = impl != nullptr ? impl->find_window(label) : nullptr) impl->load_page(*again);
  });
}

}  // namespace platform
