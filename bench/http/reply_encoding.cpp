// Which form of a byte answer the script-message channel hands into the page
// fastest: one bare web view whose page asks the native side for the same
// bytes in each form, side by side and interleaved, and turns each answer back
// into a Uint8Array as the page's bridge would. Prints the median per form.
// Run under a display (xvfb-run -a dbus-run-session -- bench_http_reply_encoding).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_status = 0;                    // 1 once the page reports an error
std::vector<std::uint8_t> g_ascii;   // event-stream text
std::vector<std::uint8_t> g_binary;  // every byte value

void make_payloads(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "data: {\"type\":\"token\",\"content\":\"Wort" + std::to_string(i) +
            " \",\"prompt_tokens\":12,\"completion_tokens\":" + std::to_string(i) + "}\n\n";
  }
  text.resize(size);
  g_ascii.assign(text.begin(), text.end());
  g_binary.resize(size);
  std::uint32_t x = 12345;
  for (auto& b : g_binary) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
}

std::string latin1_utf8(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

JSCValue* string_value(JSCContext* js, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  return value;
}

JSCValue* answer(JSCContext* js, const std::string& form, const std::vector<std::uint8_t>& data) {
  if (form == "latin1") return string_value(js, latin1_utf8(data));
  if (form == "text") return string_value(js, std::string(data.begin(), data.end()));
  if (form == "textnul") return string_value(js, std::string(data.begin(), data.end()) + std::string(1, 0));
  if (form == "base64") {
    gchar* text = g_base64_encode(data.data(), data.size());
    JSCValue* value = jsc_value_new_string(js, text);
    g_free(text);
    return value;
  }
  if (form == "arraybuffer" || form == "typedarray") {
    auto* copy = new std::vector<std::uint8_t>(data);
    JSCValue* buffer = jsc_value_new_array_buffer(
        js, copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
    if (form == "arraybuffer") return buffer;
    JSCValue* typed = jsc_value_new_typed_array_with_buffer(buffer, JSC_TYPED_ARRAY_UINT8, 0, -1);
    g_object_unref(buffer);
    return typed;
  }
  if (form == "none") return jsc_value_new_null(js);
  return jsc_value_new_undefined(js);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* js = jsc_value_get_context(message);
  JSCValue* done = jsc_value_object_get_property(message, "done");
  if (jsc_value_is_string(done)) {
    gchar* text = jsc_value_to_string(done);
    std::printf("%s\n", text);
    std::fflush(stdout);
    if (g_str_has_prefix(text, "error ")) g_status = 1;
    g_free(text);
    gtk_main_quit();
  }
  g_object_unref(done);
  JSCValue* form_value = jsc_value_object_get_property(message, "form");
  JSCValue* kind_value = jsc_value_object_get_property(message, "binary");
  gchar* form = jsc_value_to_string(form_value);
  const bool binary = jsc_value_to_boolean(kind_value);
  JSCValue* object = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* value = answer(js, form, binary ? g_binary : g_ascii);
  jsc_value_object_set_property(object, "bytes", value);
  webkit_script_message_reply_return_value(reply, object);
  g_object_unref(value);
  g_object_unref(object);
  g_free(form);
  g_object_unref(form_value);
  g_object_unref(kind_value);
  return TRUE;
}

// The page: each form in turn, interleaved, then the medians as JSON text.
constexpr const char* kPage = R"(<!doctype html><script>
const channel = window.webkit.messageHandlers.bench;
const encoder = new TextEncoder();
const decode = {
  latin1: (t) => { const b = new Uint8Array(t.length); for (let i = 0; i < t.length; i++) b[i] = t.charCodeAt(i); return b; },
  base64: (t) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(t) : (() => { const s = atob(t); const b = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) b[i] = s.charCodeAt(i); return b; })(),
  text: (t) => encoder.encode(t),
  textnul: (t) => encoder.encode(t),
  arraybuffer: (v) => new Uint8Array(v),
  typedarray: (v) => v instanceof Uint8Array ? v : new Uint8Array(0),
  none: () => new Uint8Array(0),
};
const forms = (location.hash.slice(1) || "latin1,text,base64,arraybuffer,none").split(",");
(async () => {
  const results = { fromBase64: typeof Uint8Array.fromBase64 === "function" };
  for (const binary of [false, true]) {
    const times = {}, decodeTimes = {};
    for (const form of forms) if (!(binary && form.startsWith("text"))) times[form] = [];
    for (let run = 0; run < 15; run++) {
      for (const form of forms) {
        if (binary && form.startsWith("text")) continue;
        const start = performance.now();
        const reply = await channel.postMessage({ form, binary });
        if (!reply || !("bytes" in reply)) throw new Error(form + " reply " + JSON.stringify(reply) + " run " + run);
        const got = performance.now();
        const bytes = decode[form](reply.bytes);
        times[form].push(performance.now() - start);
        (decodeTimes[form] ??= []).push(performance.now() - got);
        if (run === 0) results[(binary ? "binary_" : "text_") + form + "_length"] = bytes && bytes.length;
      }
    }
    for (const [form, list] of Object.entries(times)) {
      list.sort((a, b) => a - b);
      results[(binary ? "binary_" : "text_") + form + "_ms"] = Number(list[7].toFixed(2));
    }
    for (const [form, list] of Object.entries(decodeTimes)) {
      list.sort((a, b) => a - b);
      results[(binary ? "binary_" : "text_") + form + "_decode_ms"] = Number(list[7].toFixed(2));
    }
  }
  channel.postMessage({ done: JSON.stringify(results) });
})().catch((e) => channel.postMessage({ done: "error " + e }));
</script>)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  make_payloads(argc > 1 ? std::stoul(argv[1]) : 256 * 1024);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                              TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, argc > 2 ? argv[2] : "http://localhost/");
  gtk_main();
  return g_status;
}
