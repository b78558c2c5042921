#include "platform/desktop/message_envelope.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/bridge/call_args.h"
#include "platform/desktop/gobject_ptr.h"

namespace platform::bridge {
namespace {

using nlohmann::json;

const std::string kMalformed = "malformed bridge message";

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

bool is_absent(JSCValue* value) { return value == nullptr || jsc_value_is_undefined(value); }

// A string's length in UTF-16 units, as the engine keeps it: the boxed
// string's own `length`, which no script can redefine. nullopt for anything
// that is no string.
std::optional<double> string_length(JSCValue* text) {
  if (!jsc_value_is_string(text)) return std::nullopt;
  auto length = property(text, "length");
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  const double value = jsc_value_to_double(length.get());
  if (!(value >= 0)) return std::nullopt;
  return value;
}

// UTF-16 units of a UTF-8 text: one per sequence, two for one of four bytes.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

GBytesPtr utf8_of(JSCValue* value, gsize& size, const char*& data) {
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  size = 0;
  data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  return bytes;
}

// A string of the page as UTF-8, whole, or nullopt. The engine's UTF-8
// conversion stops at a lone surrogate, so a text shorter in UTF-16 units
// than the string was cut: it is refused, not taken in part. As bytes: a
// string may hold NUL characters, which the commands' readers then refuse.
std::optional<std::string> whole_text(JSCValue* value, std::size_t units) {
  gsize size = 0;
  const char* data = nullptr;
  const GBytesPtr bytes = utf8_of(value, size, data);
  std::string text = data != nullptr ? std::string(data, size) : std::string();
  if (utf16_units(text) != units) return std::nullopt;
  return text;
}

// The raw bytes' string, one character per byte, turned into bytes from the
// engine's own UTF-8 copy of it: no script runs for it, so nothing the page
// or anyone else defined in a script takes part.
std::optional<std::vector<std::uint8_t>> bytes_of_string(JSCValue* text, std::size_t length) {
  gsize size = 0;
  const char* data = nullptr;
  GBytesPtr utf8 = utf8_of(text, size, data);
  if (data == nullptr && length != 0) return std::nullopt;
  // Each character one byte: U+0000 to U+00FF take one or two bytes of UTF-8.
  if (size < length || size > 2 * length) return std::nullopt;
  // Sized for the UTF-8 text, of which only the decoded bytes are touched.
  std::vector<std::uint8_t> bytes(size);
  const auto decoded = decode_byte_text(std::string_view(data != nullptr ? data : "", size), bytes.data());
  if (!decoded || *decoded != length) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// A text field of the envelope, whole and within `limit` bytes of UTF-8.
Result<std::string> text_field(JSCValue* value, std::size_t limit, const std::string& too_long, std::string_view what) {
  const auto length = string_length(value);
  if (!length) return fail(kMalformed);
  if (*length > static_cast<double>(limit)) return fail(too_long);
  auto text = whole_text(value, static_cast<std::size_t>(*length));
  if (!text) return fail(not_well_formed_text(what));
  if (text->size() > limit) return fail(too_long);
  return std::move(*text);
}

Result<Headers> read_headers(JSCValue* message, std::size_t limit) {
  Headers headers;
  auto value = property(message, "headers");
  if (is_absent(value.get()) || jsc_value_is_null(value.get())) return headers;
  if (!jsc_value_is_object(value.get()) || jsc_value_is_array(value.get())) return fail(kMalformed);
  const std::string too_long = headers_too_long_text(limit);
  std::size_t total = 0;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> names(jsc_value_object_enumerate_properties(value.get()), g_strfreev);
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    // Names come as the engine's UTF-8, in which a lone surrogate has no form.
    total += std::strlen(*name);
    if (total > limit) return fail(too_long);
    auto header = property(value.get(), *name);
    auto text = text_field(header.get(), limit - total, too_long, "the header `" + input_excerpt(*name) + "`");
    if (!text) return Error{text.error()};
    if (text->find('\0') != std::string::npos) return fail(kMalformed);
    total += text->size();
    headers.emplace_back(*name, std::move(*text));
  }
  return headers;
}

}  // namespace

std::optional<std::string> read_message_key(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message) || jsc_value_is_array(message)) return std::nullopt;
  auto key = property(message, "key");
  const auto length = key ? string_length(key.get()) : std::nullopt;
  if (!length || *length > static_cast<double>(kMaxKeyLength)) return std::nullopt;
  // A key cut at a lone surrogate would be another key.
  return whole_text(key.get(), static_cast<std::size_t>(*length));
}

std::optional<Result<std::string>> read_message_command(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_object(message) || jsc_value_is_array(message)) return std::nullopt;
  // Nothing but the envelope's own fields: whatever else a message carries
  // is never looked at, so it is refused rather than carried along.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> names(jsc_value_object_enumerate_properties(message), g_strfreev);
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    if (!is_envelope_field(*name)) return std::nullopt;
  }
  auto cmd = property(message, "cmd");
  if (!cmd || !jsc_value_is_string(cmd.get())) return std::nullopt;
  auto name = text_field(cmd.get(), kMaxCommandLength, command_too_long_text(), "the command name");
  if (name && name->find('\0') != std::string::npos) return std::nullopt;
  return name;
}

Result<CallInput> read_message_input(JSCValue* message, MessageBounds bounds) {
  CallInput input;
  auto bytes = property(message, "bytes");
  if (!is_absent(bytes.get()) && !jsc_value_is_null(bytes.get())) {
    // The raw bytes are turned into bytes straight from the script engine's
    // UTF-8 copy of their string: no text or JSON value is made of them.
    // Their length is known, and bounded, before anything is copied.
    const auto length = string_length(bytes.get());
    if (!length) return fail(kMalformed);
    if (*length > static_cast<double>(bounds.max_raw_bytes))
      return fail(raw_arguments_too_long_text(bounds.max_raw_bytes));
    auto raw = bytes_of_string(bytes.get(), static_cast<std::size_t>(*length));
    if (!raw) return fail(kMalformed);
    input.arguments.raw_body = std::move(*raw);
  } else {
    auto json_value = property(message, "json");
    if (!is_absent(json_value.get()) && !jsc_value_is_null(json_value.get())) {
      auto text = text_field(json_value.get(), bounds.max_json_bytes,
                             json_arguments_too_long_text(bounds.max_json_bytes), "the JSON text of the arguments");
      if (!text) return Error{text.error()};
      if (!text->empty()) {
        auto parsed = parse_page_json(*text);
        if (!parsed) return fail(parsed.error() + " in the command's arguments");
        input.arguments.args = std::move(*parsed);
      }
    }
  }
  auto headers = read_headers(message, bounds.max_json_bytes);
  if (!headers) return Error{headers.error()};
  input.headers = std::move(*headers);
  return input;
}

Result<MessageCall> read_message_envelope(JSCValue* message, std::size_t max_raw_bytes) {
  auto command = read_message_command(message);
  if (!command) return fail(kMalformed);
  if (!*command) return Error{command->error()};
  MessageCall call;
  call.command = std::move(**command);
  if (auto key = read_message_key(message)) call.key = std::move(*key);
  auto input = read_message_input(message, MessageBounds{max_raw_bytes, kMaxJsonArguments});
  if (input) {
    call.headers = std::move(input->headers);
    call.arguments = std::move(input->arguments);
  } else if (input.error() == kMalformed) {
    return fail(kMalformed);
  } else {
    call.arguments = Error{input.error()};
  }
  return call;
}

}  // namespace platform::bridge
