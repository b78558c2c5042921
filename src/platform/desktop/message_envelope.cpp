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

// The raw bytes' string, one character per byte, read in pieces: the script
// engine's UTF-8 copy of a piece is small enough to come from memory the
// allocator keeps, where a copy of the whole string would be fresh memory,
// which costs more to touch than the conversion itself.
constexpr std::size_t kPieceCharacters = std::size_t{16} * 1024;

std::optional<std::vector<std::uint8_t>> bytes_of_string(JSCValue* text) {
  JSCContext* context = jsc_value_get_context(text);
  auto length_of = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "(s) => s.length", -1));
  auto piece_of = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "(s, i, n) => s.substring(i, i + n)", -1));
  if (!length_of || !piece_of) return std::nullopt;
  auto length_value = GObjectPtr<JSCValue>::adopt(jsc_value_function_callv(length_of.get(), 1, &text));
  if (!length_value || !jsc_value_is_number(length_value.get())) return std::nullopt;
  const double length = jsc_value_to_double(length_value.get());
  if (!(length >= 0 && length <= 4294967295.0)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> scratch;
  auto count = GObjectPtr<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(kPieceCharacters)));
  for (std::size_t filled = 0; filled < bytes.size();) {
    auto from = GObjectPtr<JSCValue>::adopt(jsc_value_new_number(context, static_cast<double>(filled)));
    JSCValue* arguments[] = {text, from.get(), count.get()};
    auto piece = GObjectPtr<JSCValue>::adopt(jsc_value_function_callv(piece_of.get(), 3, arguments));
    if (!piece || !jsc_value_is_string(piece.get())) return std::nullopt;
    GBytesPtr utf8(jsc_value_to_string_as_bytes(piece.get()));
    gsize size = 0;
    const auto* data = utf8 ? static_cast<const char*>(g_bytes_get_data(utf8.get(), &size)) : nullptr;
    const std::string_view piece_text(data != nullptr ? data : "", size);
    // Each character one byte: a character past U+00FF, or a piece not as
    // long as asked, is no byte string.
    scratch.resize(piece_text.size());
    const auto decoded = decode_byte_text(piece_text, scratch.data());
    const std::size_t expected = std::min(kPieceCharacters, bytes.size() - filled);
    if (!decoded || *decoded != expected) return std::nullopt;
    std::memcpy(bytes.data() + filled, scratch.data(), expected);
    filled += expected;
  }
  return bytes;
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
  // UTF-8 copies of their string's pieces: no text or JSON value is made of them.
  std::optional<std::vector<std::uint8_t>> raw;
  auto bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
  const bool has_bytes = bytes && !jsc_value_is_undefined(bytes.get()) && !jsc_value_is_null(bytes.get());
  if (has_bytes) {
    if (!jsc_value_is_string(bytes.get())) return fail(kMalformed);
    raw = bytes_of_string(bytes.get());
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
