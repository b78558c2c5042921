// The bare reference for the start-up benchmark: one WebKitGTK window that
// serves the built page from a custom scheme and answers every bridge call at
// once. It does only what any web-view program must do, so the shipped
// program's extra cost is what the comparison shows.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "reference_page.h"

namespace {

// Owning pointer that releases a GObject reference when it leaves scope.
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Owning pointer for GLib strings that must be released with g_free.
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

constexpr const char* kPolicy =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' asset: "
    "http://asset.localhost; style-src 'self' 'unsafe-inline'";

// Used only on the main loop's thread, so just the first bridge call is logged, as the moment the
// page began talking to the native side.
bool first_call_seen = false;

// Picks the type by suffix alone; for example "/app.mjs" gives text/javascript, and any unknown
// suffix gives application/octet-stream.
std::string_view content_type_for(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.ends_with(s); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string_view body,
            const char* origin) {
  // g_bytes_new copies the body, so the caller's view only has to stay valid during this call.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(body.data(), body.size()), &g_bytes_unref);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type is set on the response and also written into the header list.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // A non-null origin marks a bridge answer and gets CORS headers; a null origin marks a page
  // response, which gets the content security policy instead.
  if (origin != nullptr) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Type");
  } else {
    soup_message_headers_append(headers, "Content-Security-Policy", kPolicy);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  // Both "/" and an empty path mean the index page.
  const std::string_view wanted = path == "/" || path.empty() ? "/index.html" : path;
  // Linear search over the embedded files; the first exact path match is served, and no match
  // gives 404.
  for (const auto& file : reference_page_files()) {
    if (file.path == wanted) {
      finish(request, 200, content_type_for(wanted),
             std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()), nullptr);
      return;
    }
  }
  finish(request, 404, "text/plain", "not found", nullptr);
}

void answer_bridge(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  // Drops the leading slash and percent-decodes the rest; for example "/plugin%3Aapp%7Cversion"
  // becomes "plugin:app|version", and a null result from invalid escapes is handled wherever
  // command is used.
  GCharPtr command(g_uri_unescape_string(std::string(path.substr(path.empty() ? 0 : 1)).c_str(), nullptr));
  if (!first_call_seen) {
    first_call_seen = true;
    std::fprintf(stderr, "reference: first bridge call %s\n", command ? command.get() : "");
  }
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  // The request's Origin is echoed back when present, otherwise "*" is allowed.
  const char* origin = request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
  const bool version = command && std::strcmp(command.get(), "plugin:app|version") == 0;
  // Every bridge call succeeds at once; only the version command gets a value, and all others get
  // JSON null.
  finish(request, 200, "application/json", version ? "\"1.0.10\"" : "null", origin != nullptr ? origin : "*");
}

std::string bridge_script() {
  // A fresh random key for each start of the program.
  GCharPtr key(g_uuid_string_random());
  // Defines the bridge object on window as non-writable, non-configurable and non-enumerable, with
  // a frozen value whose dispatch does nothing.
  return std::string("Object.defineProperty(window,'__vantrelIpc',{value:Object.freeze({key:'") + key.get() +
         "',dispatch:function(){}}),enumerable:false,configurable:false,writable:false});";
}

WebKitWebView* make_view(WebKitWebContext* context, bool automation) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string script = bridge_script();
  // Injected at document start and into the top frame only, so the bridge object exists before any
  // page script runs.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(content.get(), user_script.get());
  // The local content-manager pointer is released at scope exit; the view holds its own reference
  // through the property.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content.get(), "is-controlled-by-automation", automation, nullptr));
}

// Passed by address to the automation callbacks; it lives in main's frame for the whole run of the
// main loop.
struct Reference {
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
};

#ifdef VANTREL_AUTOMATION
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<Reference*>(data);
  // Hands back the window's single existing view instead of creating one, so automation drives the
  // page under measurement.
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(app->window)));
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(webkit_application_info_new(),
                                                                                        &webkit_application_info_unref);
  // This name and the version 1.0.10 are what the automation session reports for the program.
  webkit_application_info_set_name(info.get(), "vantrel-reference");
  webkit_application_info_set_version(info.get(), 1, 0, 10);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Set before GTK and WebKit start, so that every WebKit process started later sees it.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  gtk_init(&argc, &argv);

  // Storage and cache go to their own folders under the user's data and cache directories.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), "vantrel-reference", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), "vantrel-reference", nullptr));
  GObjectPtr<WebKitWebsiteDataManager> data(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                                               "base-cache-directory", cache_dir.get(), nullptr)));
  GObjectPtr<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Marking ipc secure and CORS-enabled lets the page, served from the vantrel scheme, fetch
  // bridge URLs cross-origin; answer_bridge supplies the matching CORS headers.
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  // Both scheme handlers are registered before any view loads a page.
  webkit_web_context_register_uri_scheme(context.get(), "vantrel", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), "ipc", answer_bridge, nullptr, nullptr);

  Reference app;
  app.context = context.get();
  bool automation = false;
#ifdef VANTREL_AUTOMATION
  // Automation is allowed only when WEBKIT_INSPECTOR_SERVER is set, and the same flag marks the
  // view as controlled by automation.
  automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  webkit_web_context_set_automation_allowed(context.get(), automation);
  g_signal_connect(context.get(), "automation-started", G_CALLBACK(automation_started), &app);
#endif

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.window), "Vantrel Reference");
  gtk_window_set_default_size(GTK_WINDOW(app.window), 1100, 760);
  WebKitWebView* view = make_view(context.get(), automation);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(view));
  // Closing the window quits the main loop, and a close request from the page destroys the window,
  // which leads to the same exit.
  g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), app.window);
  // The load goes through the custom scheme, so serve_page answers it once gtk_main starts
  // running.
  webkit_web_view_load_uri(view, "vantrel://localhost/index.html");
  gtk_widget_show_all(app.window);
  gtk_main();
  return 0;
}
