#include "platform/desktop/message_envelope.h"

#include <algorithm>
#include <cstring>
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

// A string's length in UTF-16 units, as the engine keeps it: the boxed
// string's own `length`, which no script can redefine. nullopt for anything
// that is no string.
std::optional<double> string_length(JSCValue* text) {
  if (!jsc_value_is_string(text)) return std::nullopt;
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(text, "length"));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double value = jsc_value_to_double(length.get());
  if (!(value >= 0)) return std::nullopt;
  return value;
}

// The raw bytes' string, one character per byte, turned into bytes from the
// engine's own UTF-8 copy of it: no script runs for it, so nothing the page
// or anyone else defined in a script takes part.
std::optional<std::vector<std::uint8_t>> bytes_of_string(JSCValue* text, std::size_t length) {
  GBytesPtr utf8(jsc_value_to_string_as_bytes(text));
  gsize size = 0;
  const auto* data = utf8 ? static_cast<const char*>(g_bytes_get_data(utf8.get(), &size)) : nullptr;
  if (data == nullptr && length != 0) return std::nullopt;
  // Each character one byte: U+0000 to U+00FF take one or two bytes of UTF-8.
  if (size < length || size > 2 * length) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  const auto decoded = decode_byte_text(std::string_view(data != nullptr ? data : "", size), bytes.data());
  if (!decoded || *decoded != length) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace

std::optional<std::string> read_message_key(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message) || jsc_value_is_array(message)) return std::nullopt;
  auto key = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "key"));
  const auto length = key ? string_length(key.get()) : std::nullopt;
  if (!length || *length > static_cast<double>(kMaxKeyLength)) return std::nullopt;
  return string_of(key.get());
}

Result<MessageCall> read_message_envelope(JSCValue* message, std::size_t max_raw_bytes) {
  static const std::string kMalformed = "malformed bridge message";
  if (message == nullptr || !jsc_value_is_object(message) || jsc_value_is_array(message)) return fail(kMalformed);
  // Nothing but the envelope's own fields: whatever else a message carries
  // is never looked at, so it is refused rather than carried along.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> names(jsc_value_object_enumerate_properties(message), g_strfreev);
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    if (!is_envelope_field(*name)) return fail(kMalformed);
  }
  // The raw bytes are turned into bytes straight from the script engine's
  // UTF-8 copy of their string: no text or JSON value is made of them. Their
  // length is known, and bounded, before anything is copied.
  std::optional<Result<std::vector<std::uint8_t>>> raw;
  auto bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
  const bool has_bytes = bytes && !jsc_value_is_undefined(bytes.get()) && !jsc_value_is_null(bytes.get());
  if (has_bytes) {
    const auto length = string_length(bytes.get());
    if (!length) return fail(kMalformed);
    if (*length > static_cast<double>(max_raw_bytes)) {
      raw = fail(raw_arguments_too_long_text(max_raw_bytes));
    } else if (auto read = bytes_of_string(bytes.get(), static_cast<std::size_t>(*length))) {
      raw = std::move(*read);
    } else {
      return fail(kMalformed);
    }
  }
  json envelope = json::object();
  for (const char* name : {"cmd", "key", "json"}) {
    if (auto value = field(message, name)) envelope[name] = std::move(*value);
  }
  if (has_bytes) envelope.erase("json");
  if (auto headers = headers_field(message)) envelope["headers"] = std::move(*headers);
  auto call = read_message_call(envelope);
  if (call && raw) {
    if (*raw)
      call->arguments = CallArguments{json::object(), std::move(**raw)};
    else
      call->arguments = Error{raw->error()};
  }
  return call;
}

}  // namespace platform::bridge
