#include "platform/desktop/message_envelope.h"

#include <memory>

#include "platform/desktop/gobject_ptr.h"

namespace platform::bridge {
namespace {

using nlohmann::json;

// Any value the envelope's rules refuse where a text belongs.
const json kNotText = json(0);

std::string string_of(JSCValue* value) {
  // As bytes: a string may hold NUL characters, which the rules then refuse.
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  return data ? std::string(data, size) : std::string();
}

// A field as the rules read it: absent, null, a text, or something else.
std::optional<json> field(JSCValue* object, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || jsc_value_is_undefined(value.get())) return std::nullopt;
  if (jsc_value_is_null(value.get())) return json(nullptr);
  if (jsc_value_is_string(value.get())) return json(string_of(value.get()));
  return kNotText;
}

std::optional<json> headers_field(JSCValue* object) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, "headers"));
  if (!value || jsc_value_is_undefined(value.get())) return std::nullopt;
  if (jsc_value_is_null(value.get())) return json(nullptr);
  if (!jsc_value_is_object(value.get()) || jsc_value_is_array(value.get())) return kNotText;
  json headers = json::object();
  std::unique_ptr<gchar*, decltype(&g_strfreev)> names(jsc_value_object_enumerate_properties(value.get()), g_strfreev);
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    auto header = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value.get(), *name));
    headers[*name] = jsc_value_is_string(header.get()) ? json(string_of(header.get())) : kNotText;
  }
  return headers;
}

}  // namespace

Result<MessageCall> read_message_envelope(JSCValue* message) {
  static const std::string kMalformed = "malformed bridge message";
  if (message == nullptr || !jsc_value_is_object(message) || jsc_value_is_array(message)) return fail(kMalformed);
  // Nothing but the envelope's own fields: whatever else a message carries
  // is never looked at, so it is refused rather than carried along.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> names(jsc_value_object_enumerate_properties(message), g_strfreev);
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    if (!is_envelope_field(*name)) return fail(kMalformed);
  }
  // The raw bytes are turned into bytes straight from the script engine's
  // UTF-8 copy of their string: no text or JSON value is made of them.
  std::optional<std::vector<std::uint8_t>> raw;
  auto bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
  const bool has_bytes = bytes && !jsc_value_is_undefined(bytes.get()) && !jsc_value_is_null(bytes.get());
  if (has_bytes) {
    if (!jsc_value_is_string(bytes.get())) return fail(kMalformed);
    GBytesPtr text(jsc_value_to_string_as_bytes(bytes.get()));
    gsize size = 0;
    const auto* data = text ? static_cast<const char*>(g_bytes_get_data(text.get(), &size)) : nullptr;
    raw = bytes_from_text(std::string_view(data != nullptr ? data : "", size));
    if (!raw) return fail(kMalformed);
  }
  json envelope = json::object();
  for (const char* name : {"cmd", "key", "json"}) {
    if (auto value = field(message, name)) envelope[name] = std::move(*value);
  }
  if (has_bytes) envelope.erase("json");
  if (auto headers = headers_field(message)) envelope["headers"] = std::move(*headers);
  auto call = read_message_call(envelope);
  if (call && raw) call->arguments = CallArguments{json::object(), std::move(*raw)};
  return call;
}

}  // namespace platform::bridge
