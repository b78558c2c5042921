// The command bridge's two channels to the page: the page's scheme, calls
// over the ipc scheme and over script messages, each checked for its key.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>

#include "platform/bridge/bridge_router.h"
#include "platform/desktop/app_impl.h"
#include "platform/desktop/message_envelope.h"
#include "platform/desktop/webview_signals.h"

namespace platform {
namespace {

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

}  // namespace

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return fail_request(request);  // the web context outlived the application
  const char* path = webkit_uri_scheme_request_get_path(request);
  WebAsset asset =
      impl->config.assets ? impl->config.assets(path != nullptr ? path : "/") : WebAsset{404, "text/plain", {}, {}};
  finish(request, asset.status, asset.content_type, asset.headers, std::move(asset.body));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = ImplLink::owner(data);
  if (impl == nullptr) return fail_request(request);  // the web context outlived the application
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

namespace {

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

}  // namespace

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
    serve_call(*live, std::move(label), load, origin, std::move(command), std::move(input), std::move(sink));
  });
  return TRUE;
}

int App::Impl::answers_in_flight() { return g_answers_in_flight.load(); }

void App::Impl::dispatch_call(Window::Native& window, std::uint64_t load, const CallOrigin& origin, std::string command,
                              ReadCallInput input, Responder::Sink sink) {
  Responder responder(std::move(sink), command);
  CallRequest request{std::move(command), window.label, window.label, origin, std::move(input), load};
  route_call(app, routes, std::move(request), std::move(responder));
}

}  // namespace platform
