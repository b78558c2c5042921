#pragma once
// The pure rules of the command bridge: the key, the origin test, the
// admission order, reading a call and writing its answer. No WebKit here, so
// all of it is tested without a display.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bridge/bridge.h"

namespace platform::bridge {

inline constexpr std::string_view kKeyHeader = "Vantrel-Bridge-Key";
inline constexpr std::string_view kScheme = "ipc";          // ipc://localhost/<command>
inline constexpr std::string_view kPageScheme = "vantrel";  // vantrel://localhost/index.html
inline constexpr std::string_view kMessageHandler = "vantrelIpc";
inline constexpr std::string_view kEventDomEvent = "vantrel-ipc-event";

// A fresh random key for one page load (128 bits as hex).
std::string make_key();
// A received key longer than this is not even read: it cannot be ours.
inline constexpr std::size_t kMaxKeyLength = 64;
// Compares without an early exit, so timing tells nothing about the key.
bool key_matches(std::string_view expected, std::string_view received);

// Local when the address has the scheme and host of the page's base address,
// lies under it, or uses a scheme the program serves itself.
CallOrigin classify_origin(std::string_view address, std::string_view page_base,
                           const std::vector<std::string>& own_schemes);

// "ipc://localhost/plugin%3Ahttp%7Cfetch" path part -> "plugin:http|fetch".
std::string command_from_path(std::string_view path);

struct CommandName {
  bool is_extension = false;
  std::string extension;  // "http"
  std::string name;       // "fetch"; empty when the name has no "|"
};
CommandName split_command(std::string_view command);

// Steps 4 and 5 of the admission: whether the grant must admit the call, and
// the refusal when it must and did not.
bool grant_required(const CommandName& name, const CallOrigin& origin);
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view name);

// Parsing a request body into the call's arguments; broken JSON and JSON
// nested too deep are refused (the call is answered with the text).
struct CallArguments {
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::vector<std::uint8_t>> raw_body;
};
// Raw bytes are moved into the arguments, never copied.
Result<CallArguments> read_arguments(std::string_view content_type, std::vector<std::uint8_t> body);
// Whether a request body of that type is raw bytes (else JSON text).
bool is_raw_type(std::string_view content_type);

// What a call carries besides its name and key: read only once the call has
// been admitted (its key, name and grant), each part within its bound.
struct CallInput {
  Headers headers;
  CallArguments arguments;
};

// The HTTP answer of a call over the ipc scheme.
struct HttpAnswer {
  int status = 200;
  std::string content_type;
  Headers headers;  // CORS headers included
  std::vector<std::uint8_t> body;
};
HttpAnswer http_answer(const Answer& answer, std::string_view request_origin);

// Raw arguments over the script-message channel: a string whose characters
// are the bytes (U+0000 to U+00FF), here in its UTF-8 form. The channel
// carries strings in one copy but turns typed arrays and ArrayBuffers into
// empty objects, and a JSON number array costs microseconds per byte.
std::optional<std::vector<std::uint8_t>> bytes_from_text(std::string_view text);  // nullopt past U+00FF
// The same into out, which has room for text.size() bytes; the bytes' count.
std::optional<std::size_t> decode_byte_text(std::string_view text, std::uint8_t* out);
// The most raw bytes one call over the script-message channel may carry:
// twice the largest answer the page reads (a chat history of 256 MiB), far
// above any file it saves, and well below the engine's own limit on string
// lengths (2^31 characters).
inline constexpr std::size_t kMaxRawArguments = std::size_t{512} * 1024 * 1024;
std::string raw_arguments_too_long_text(std::size_t limit);
// The most bytes of JSON arguments one call may carry, and of the headers of
// a script message together. Every large thing the page sends (a saved chat,
// a file) travels as raw bytes; what travels as JSON is a few KiB. Parsed,
// JSON costs many times its size, so this bound is what keeps one call's
// parse small.
inline constexpr std::size_t kMaxJsonArguments = std::size_t{16} * 1024 * 1024;
std::string json_arguments_too_long_text(std::size_t limit);
std::string headers_too_long_text(std::size_t limit);
// No command name is longer; a longer one is refused before it is copied.
inline constexpr std::size_t kMaxCommandLength = 256;
std::string command_too_long_text();
// A text of the page that is not well-formed UTF-16 (a lone surrogate) is
// refused whole: cut at the surrogate, it would name another file or command.
std::string not_well_formed_text(std::string_view what);

// The reply over the script-message channel: {ok: true, json: text},
// {ok: true, text: text} or {ok: true, base64: text} for bytes, or
// {ok: false, error: text}. Bytes that are valid UTF-8 travel as that text
// (the page's TextEncoder gives them back exactly), all others as base64
// (Uint8Array.fromBase64): both turn back into bytes natively in the page,
// and text is the smaller and faster form for the JSON and event streams
// that make up nearly every answer.
struct MessageReply {
  enum class Kind { Json, Text, Base64, Failure };
  Kind kind = Kind::Json;
  std::string text;                 // valid UTF-8; empty for Kind::Text
  std::vector<std::uint8_t> bytes;  // Kind::Text: the answer's own bytes, valid UTF-8
};
MessageReply message_reply(Answer answer);

std::string base64(const std::vector<std::uint8_t>& bytes);

// A call over the script-message channel: {cmd, key, headers, json?, bytes?}.
// A malformed envelope fails the whole message (it is dropped like a call
// with a wrong key); arguments that do not read are the call's refusal,
// answered as over the ipc scheme.
struct MessageCall {
  std::string command;
  std::string key;
  Headers headers;
  Result<CallArguments> arguments = CallArguments{};
};
// A field name of that envelope; a message with any other is malformed.
bool is_envelope_field(std::string_view name);
Result<MessageCall> read_message_call(const nlohmann::json& message);
// The same from the message's JSON text.
Result<MessageCall> parse_message_call(std::string_view message_text);

// The document-start script that hands the page its key and event dispatcher.
std::string bootstrap_script(std::string_view key);

// The script that delivers one event to one page listener.
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                         const nlohmann::json& payload);

}  // namespace platform::bridge
