// The web view: its context with persistent storage, the page's scheme, the
// command bridge's two channels and the document-start script.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bridge/bridge_router.h"
#include "platform/desktop/app_impl.h"
#include "platform/desktop/message_envelope.h"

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

// Answers whose bytes WebKit has not finished reading yet.
std::atomic<int> g_answers_in_flight{0};

GObjectPtr<GInputStream> stream_of(std::vector<std::uint8_t> body, gint64& length) {
  length = static_cast<gint64>(body.size());
  auto* heap = new std::vector<std::uint8_t>(std::move(body));
  ++g_answers_in_flight;
  GBytesPtr bytes(g_bytes_new_with_free_func(
      heap->data(), heap->size(),
      [](gpointer data) {
        delete static_cast<std::vector<std::uint8_t>*>(data);
        --g_answers_in_flight;
      },
      heap));
  return GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, const Headers& headers,
            std::vector<std::uint8_t> body) {
  gint64 length = 0;
  GObjectPtr<GInputStream> stream = stream_of(std::move(body), length);
  GObjectPtr<WebKitURISchemeResponse> response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        soup,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->emplace_back(name, value);
        },
        &headers);
  }
  return headers;
}

// The request's body, read only once the call is admitted and never past
// `limit`: a longer one is refused with `too_long` as soon as it shows.
Result<std::vector<std::uint8_t>> request_body(WebKitURISchemeRequest* request, std::size_t limit,
                                               const std::string& too_long) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  GObjectPtr<GInputStream> owned = GObjectPtr<GInputStream>::adopt(stream);
  // A body whose length is known is read into one buffer of that length: a
  // growing one would hold it twice while it moves.
  if (G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream)) &&
      g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_END, nullptr, nullptr)) {
    const goffset length = g_seekable_tell(G_SEEKABLE(stream));
    g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr);
    if (length < 0 || static_cast<std::uint64_t>(length) > limit) return fail(too_long);
    body.reserve(static_cast<std::size_t>(length));
  }
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    if (static_cast<std::size_t>(got) > limit - body.size()) return fail(too_long);
    body.insert(body.end(), chunk, chunk + got);
  }
  return body;
}

Result<bridge::CallInput> ipc_input(WebKitURISchemeRequest* request, const std::string& content_type, Headers headers) {
  const bool raw = bridge::is_raw_type(content_type);
  const std::size_t limit = raw ? bridge::kMaxRawArguments : bridge::kMaxJsonArguments;
  auto body = request_body(
      request, limit, raw ? bridge::raw_arguments_too_long_text(limit) : bridge::json_arguments_too_long_text(limit));
  if (!body) return Error{body.error()};
  auto arguments = bridge::read_arguments(content_type, std::move(*body));
  if (!arguments) return Error{arguments.error()};
  return bridge::CallInput{std::move(headers), std::move(*arguments)};
}

// One line for the first dropped call, then at most one a minute with the
// count since: a page that floods the bridge must not flood standard error.
void log_dropped_call() {
  static gint64 last_line = 0;
  static unsigned long unreported = 0;
  constexpr gint64 kQuiet = gint64{60} * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  if (last_line != 0 && now - last_line < kQuiet) {
    ++unreported;
    return;
  }
  // Neither key is written: the expected one is the page's secret.
  if (unreported == 0)
    std::fprintf(stderr, "command bridge: dropped a call with a wrong bridge key\n");
  else
    std::fprintf(stderr, "command bridge: dropped a call with a wrong bridge key (and %lu more since the last line)\n",
                 unreported);
  last_line = now;
  unreported = 0;
}

// A call with a wrong key is failed at once, the way WebKit fails a request
// that no handler serves ("Load failed"; a script message nobody replies to
// is answered with undefined). Held unanswered instead, each would keep WebKit's
// request state until the next page load, without bound. The caller learns
// only that its call was not served, which an unknown key already tells it.
void fail_request(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Load failed"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void drop_call(WebKitURISchemeRequest* request) {
  log_dropped_call();
  fail_request(request);
}

// The page load whose key a call carries: the document on show, or the one
// whose load has not committed yet. 0 when it is neither's.
std::uint64_t load_of_key(const Window::Native& window, std::string_view received) {
  if (window.load != 0 && bridge::key_matches(window.key, received)) return window.load;
  if (window.next_load != 0 && bridge::key_matches(window.next_key, received)) return window.next_load;
  return 0;
}

// A call waits for the setup step while the page may be loaded again: one
// of a load that is over is not served any more.
bool load_is_live(const Window::Native& window, std::uint64_t load) {
  return load != 0 && (load == window.load || load == window.next_load);
}

// A request of a web context that outlived the application: nothing to serve
// it, so it fails as one no handler serves.
void refuse_request(WebKitURISchemeRequest* request) { fail_request(request); }

// A call of a load of the window `label`, served once the setup step has run
// (queued until then), and only while that load is still on.
void serve_call(App::Impl& impl, std::string label, std::uint64_t load, CallOrigin origin, std::string command,
                ReadCallInput input, Responder::Sink sink) {
  auto serve = [impl = &impl, label = std::move(label), load, origin = std::move(origin), command = std::move(command),
                input = std::move(input), sink = std::move(sink)]() mutable {
    Window::Native* caller = impl->find_window(label);
    if (caller == nullptr || !load_is_live(*caller, load)) return;
    impl->dispatch_call(*caller, load, origin, std::move(command), std::move(input), std::move(sink));
  };
  if (impl.ready)
    serve();
  else
    impl.before_ready.push_back(std::move(serve));
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return refuse_request(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  WebAsset asset =
      impl->config.assets ? impl->config.assets(path != nullptr ? path : "/") : WebAsset{404, "text/plain", {}, {}};
  finish(request, asset.status, asset.content_type, asset.headers, std::move(asset.body));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return refuse_request(request);
  Window::Native* window = impl->window_of_view(webkit_uri_scheme_request_get_web_view(request));
  Headers headers = request_headers(request);
  const std::string* key = find_header(headers, bridge::kKeyHeader);
  const std::uint64_t load = window != nullptr && key != nullptr ? load_of_key(*window, *key) : 0;
  if (load == 0) return drop_call(request);
  const std::string* origin_header = find_header(headers, "Origin");
  std::string address;
  if (origin_header != nullptr && !origin_header->empty())
    address = *origin_header;
  else if (const char* uri = webkit_web_view_get_uri(window->view.get()))
    address = uri;
  const CallOrigin origin = bridge::classify_origin(address, impl->page_base, {std::string(bridge::kPageScheme)});
  const std::string* content_type_header = find_header(headers, "Content-Type");
  std::string content_type = content_type_header != nullptr ? *content_type_header : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string command = bridge::command_from_path(path != nullptr ? path : "");

  auto held = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::share(request));
  const std::string answer_origin = origin_header != nullptr ? *origin_header : "*";
  Responder::Sink sink = [held, answer_origin](const Answer& answer) {
    bridge::HttpAnswer http = bridge::http_answer(answer, answer_origin);
    finish(held->get(), http.status, http.content_type, http.headers, std::move(http.body));
  };
  // The body is read only once the call is admitted.
  ReadCallInput input = [held, content_type = std::move(content_type), headers = std::move(headers)]() mutable {
    return ipc_input(held->get(), content_type, std::move(headers));
  };
  serve_call(*impl, window->label, load, origin, std::move(command), std::move(input), std::move(sink));
}

struct ReplyOwner {
  ReplyOwner(WebKitScriptMessageReply* reply_in, GObjectPtr<JSCContext> js_in)
      : reply(reply_in), js(std::move(js_in)) {}
  ReplyOwner(const ReplyOwner&) = delete;
  ReplyOwner& operator=(const ReplyOwner&) = delete;
  ~ReplyOwner() { webkit_script_message_reply_unref(reply); }
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> js;
};

// The UTF-8 bytes are handed to the script engine where they lie: its string
// is the one copy made of them on this side.
template <class Buffer>
GObjectPtr<JSCValue> script_string(JSCContext* js, Buffer text) {
  auto* heap = new Buffer(std::move(text));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer data) { delete static_cast<Buffer*>(data); }, heap));
  return GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(js, bytes.get()));
}

// The reply is made of script values directly: no JSON text to build and
// parse again for every answer.
GObjectPtr<JSCValue> reply_value(JSCContext* js, bridge::MessageReply reply) {
  using Kind = bridge::MessageReply::Kind;
  GObjectPtr<JSCValue> object = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(js, nullptr, nullptr));
  GObjectPtr<JSCValue> ok = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(js, reply.kind != Kind::Failure));
  jsc_value_object_set_property(object.get(), "ok", ok.get());
  const char* field = reply.kind == Kind::Json     ? "json"
                      : reply.kind == Kind::Text   ? "text"
                      : reply.kind == Kind::Base64 ? "base64"
                                                   : "error";
  GObjectPtr<JSCValue> text =
      reply.kind == Kind::Text ? script_string(js, std::move(reply.bytes)) : script_string(js, std::move(reply.text));
  jsc_value_object_set_property(object.get(), field, text.get());
  return object;
}

gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* impl = ImplLink::owner(data);
  Window::Native* window = impl != nullptr ? impl->window_of_content(content) : nullptr;
  // The key first: of a message with another key nothing else is read, so
  // whatever it carries costs nothing. Not replied to: WebKit answers it
  // with undefined (see drop_call), and so it answers a malformed one.
  const std::optional<std::string> key = bridge::read_message_key(value);
  const std::uint64_t load = window != nullptr && key ? load_of_key(*window, *key) : 0;
  if (load == 0) {
    log_dropped_call();
    return TRUE;
  }
  // Then the name: the call is admitted on it before anything else of the
  // message is read.
  auto command = bridge::read_message_command(value);
  if (!command) {
    log_dropped_call();
    return TRUE;
  }
  std::string address;
  if (const char* uri = webkit_web_view_get_uri(window->view.get())) address = uri;
  const CallOrigin origin = bridge::classify_origin(address, impl->page_base, {std::string(bridge::kPageScheme)});
  webkit_script_message_reply_ref(reply);
  auto owner = std::make_shared<ReplyOwner>(reply, GObjectPtr<JSCContext>::share(jsc_value_get_context(value)));
  Responder::Sink sink = [owner](Answer answer) {
    GObjectPtr<JSCValue> result = reply_value(owner->js.get(), bridge::message_reply(std::move(answer)));
    webkit_script_message_reply_return_value(owner->reply, result.get());
  };
  if (!*command) {
    sink(Error{command->error()});
    return TRUE;
  }
  auto message = std::make_shared<GObjectPtr<JSCValue>>(GObjectPtr<JSCValue>::share(value));
  ReadCallInput input = [message] { return bridge::read_message_input(message->get()); };
  // Served from the loop once this handler has returned: WebKit holds the
  // message twice more while it hands it over (its transfer and its own
  // string), and frees those then, so a large call's bytes are read beside
  // one copy of them instead of three. Every call of this channel goes this
  // way, so they keep their order.
  impl->app.post([owner = impl->link.handle(), label = window->label, load, origin, command = std::move(**command),
                  input = std::move(input), sink = std::move(sink)]() mutable {
    App::Impl* live = *owner;
    if (live == nullptr) return;
    serve_call(*live, std::move(label), load, std::move(origin), std::move(command), std::move(input), std::move(sink));
  });
  return TRUE;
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

#ifdef VANTREL_AUTOMATION
void on_view_close(WebKitWebView* view, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return;
  if (Window::Native* window = impl->window_of_view(view)) gtk_widget_destroy(window->window.get());
}

// The WebDriver session's browsing context is the application's first window
// itself: its view is replaced by one controlled by automation, with the same
// page and bridge.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return nullptr;
  impl->automation = true;
  if (!impl->windows_created) {
    if (auto created = impl->create_windows(); !created) return nullptr;
  }
  Window::Native* window =
      impl->config.windows.empty() ? nullptr : impl->find_window(impl->config.windows.front().label);
  if (window == nullptr) {
    if (impl->windows.empty()) return nullptr;
    window = impl->windows.begin()->second.get();
  }
  if (!webkit_web_view_is_controlled_by_automation(window->view.get())) {
    GtkWidget* old_view = GTK_WIDGET(window->view.get());
    GObjectPtr<WebKitWebView> view = impl->create_view(*window);
    if (window->spec.min_inner_size) {
      gtk_widget_set_size_request(GTK_WIDGET(view.get()), window->spec.min_inner_size->width,
                                  window->spec.min_inner_size->height);
    }
    gtk_container_remove(GTK_CONTAINER(window->window.get()), old_view);
    window->view = std::move(view);
    gtk_container_add(GTK_CONTAINER(window->window.get()), GTK_WIDGET(window->view.get()));
    gtk_widget_show(GTK_WIDGET(window->view.get()));
    impl->load_page(*window);
  }
  return window->view.get();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return;
  const std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> owned(
      webkit_application_info_new(), webkit_application_info_unref);
  WebKitApplicationInfo* info = owned.get();
  webkit_application_info_set_name(info, impl->config.identity.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(impl->config.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  impl->link.connect(session, "create-web-view", G_CALLBACK(on_create_web_view));
}
#endif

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

int App::Impl::answers_in_flight() { return g_answers_in_flight.load(); }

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

void App::Impl::dispatch_call(Window::Native& window, std::uint64_t load, const CallOrigin& origin, std::string command,
                              ReadCallInput input, Responder::Sink sink) {
  Responder responder(std::move(sink), command);
  CallRequest request{std::move(command), window.label, window.label, origin, std::move(input), load};
  route_call(app, routes, std::move(request), std::move(responder));
}

}  // namespace platform
