#pragma once
// The web context's and web views' signal handlers, each in the file of its
// concern; webview.cpp connects them. `data` is an ImplLink share (a
// NativeLink's for the drops).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

// bridge_channels.cpp: the page's scheme and the bridge's two channels.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data);
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data);
gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data);

// drops.cpp
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                           guint info, guint time, gpointer data);
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data);

// page_policy.cpp: what the window may show, and the web process's end.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data);
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);

#ifdef VANTREL_AUTOMATION
// automation.cpp
void on_view_close(WebKitWebView* view, gpointer data);
void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data);
#endif

}  // namespace platform
