/*
 * Holds the bridge's pure helpers: the per-load key and its comparison, sorting a caller's address
 * into local or remote, splitting and refusing command names, and reading arguments. It also turns
 * an Answer into an HTTP response or a message reply. A script message runs through
 * parse_message_call and read_message_call, which uses bytes_from_text or parse_page_json for its
 * arguments. Its answer returns through message_reply, and events reach the page through the
 * frozen dispatcher that bootstrap_script installs.
 */
#include "platform/bridge/bridge_protocol.h"

#include "platform/bridge/call_args.h"
#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace platform::bridge {
namespace {

// Scheme and host of an absolute address, both lower-cased; the host is
// empty for addresses without an authority.
struct SchemeHost {
  std::string scheme;
  std::string host;
};

std::optional<SchemeHost> scheme_and_host(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = address.substr(0, colon);
  const bool valid = is_ascii_alpha(scheme.front()) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
                       return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
                     });
  if (!valid) return std::nullopt;
  SchemeHost out{ascii_lowercase(scheme), {}};
  std::string_view rest = address.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
    out.host = ascii_lowercase(authority);
  }
  return out;
}

}  // namespace

std::string make_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until all 16 are filled; any other failure throws, so no key is returned half-filled.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for the bridge key");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  // Each byte becomes two lowercase hex digits, high nibble first (0xA7 gives "a7"), so every key
  // is 32 characters.
  for (unsigned char b : bytes) {
    key += kDigits[b >> 4];
    key += kDigits[b & 0xf];
  }
  return key;
}

bool key_matches(std::string_view expected, std::string_view received) {
  // An empty expected key never matches, not even an empty received one; a length mismatch returns
  // before any byte is read.
  if (expected.empty() || expected.size() != received.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // OR-ing the XOR of each pair keeps the loop the same length wherever the first differing byte
    // lies.
    diff |= static_cast<unsigned char>(expected[i] ^ received[i]);
  }
  return diff == 0;
}

CallOrigin classify_origin(std::string_view address, std::string_view page_base,
                           const std::vector<std::string>& own_schemes) {
  CallOrigin remote{CallOrigin::Kind::Remote, std::string(address)};
  const auto parts = scheme_and_host(address);
  if (!parts) return remote;
  // The scheme was lower-cased, so only own_schemes entries written in lower case can match.
  if (std::find(own_schemes.begin(), own_schemes.end(), parts->scheme) != own_schemes.end()) {
    return CallOrigin{CallOrigin::Kind::Local, std::string(address)};
  }
  const auto base = scheme_and_host(page_base);
  if (base && base->scheme == parts->scheme && base->host == parts->host) {
    return CallOrigin{CallOrigin::Kind::Local, std::string(address)};
  }
  return remote;
}

std::string command_from_path(std::string_view path) {
  // Only one leading '/' is removed before decoding: "/plugin%3Aapp%7Cversion" becomes
  // "plugin:app|version".
  if (path.starts_with('/')) path.remove_prefix(1);
  return percent_decode(path);
}

CommandName split_command(std::string_view command) {
  static constexpr std::string_view kPrefix = "plugin:";
  if (!command.starts_with(kPrefix)) return CommandName{false, {}, std::string(command)};
  command.remove_prefix(kPrefix.size());
  const auto bar = command.find('|');
  // "plugin:http" without a '|' is an extension call with an empty name; a name without the prefix
  // keeps its whole text as its name.
  if (bar == std::string_view::npos) return CommandName{true, std::string(command), {}};
  return CommandName{true, std::string(command.substr(0, bar)), std::string(command.substr(bar + 1))};
}

bool grant_required(const CommandName& name, const CallOrigin& origin) {
  // The program publishes no permissions for its own commands, so those are
  // tested only when a page other than its own calls them.
  return name.is_extension || !origin.is_local();
}

// No command name is longer than a short prefix, so a refusal never
// repeats more of what the page called than that.
std::string not_allowed_text(std::string_view command) {
  return "Command " + input_excerpt(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) { return "Command " + input_excerpt(name) + " not found"; }

bool is_raw_type(std::string_view content_type) {
  // Parameters after ';' are dropped and the rest is lower-cased before a substring test, so
  // "Application/Octet-Stream; x=1" counts as raw.
  const std::string type = ascii_lowercase(content_type.substr(0, content_type.find(';')));
  return type.find("application/octet-stream") != std::string::npos;
}

Result<CallArguments> read_arguments(std::string_view content_type, std::vector<std::uint8_t> body) {
  CallArguments out;
  if (is_raw_type(content_type)) {
    out.raw_body = std::move(body);
    return out;
  }
  // An empty JSON body means no arguments, leaving the default empty object.
  if (body.empty()) return out;
  auto parsed = parse_page_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!parsed) return fail(parsed.error() + " in the command's arguments");
  out.args = std::move(*parsed);
  return out;
}

HttpAnswer http_answer(const Answer& answer, std::string_view request_origin) {
  HttpAnswer out;
  if (const auto* value = std::get_if<nlohmann::json>(&answer)) {
    out.content_type = "application/json";
    const std::string text = json_text(*value);
    out.body.assign(text.begin(), text.end());
  } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&answer)) {
    out.content_type = "application/octet-stream";
    out.body = *bytes;
  } else {
    // Only a failure changes the status; values and bytes keep 200.
    out.status = 400;
    out.content_type = "text/plain; charset=utf-8";
    const std::string& text = std::get<Error>(answer).text;
    out.body.assign(text.begin(), text.end());
  }
  // Echoes the request's origin, or "*" when none was given, and exposes Content-Type so page
  // scripts can read it.
  out.headers = {
      {"Content-Type", out.content_type},
      {"Access-Control-Allow-Origin", request_origin.empty() ? std::string("*") : std::string(request_origin)},
      {"Access-Control-Expose-Headers", "Content-Type"},
  };
  return out;
}

std::optional<std::size_t> decode_byte_text(std::string_view text, std::uint8_t* out) {
  // One pass: runs of ASCII, most of any text, go eight bytes at a time.
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::uint8_t* const start = out;
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 8) {
      // The ASCII bytes before the first other one are copied at once: the
      // whole word is stored (out never runs ahead of in), the rest of it
      // overwritten next.
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      std::memcpy(out, &word, 8);
      const std::uint64_t high = word & 0x8080808080808080ULL;
      // high keeps each byte's top bit. With the word read in little-endian order, countr_zero
      // divided by 8 counts the leading ASCII bytes: for "ab" then 0xC3, the first set bit is bit
      // 23, giving 2.
      const std::size_t ascii = high == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(high)) / 8;
      out += ascii;
      i += ascii;
      // Otherwise i now points at the first non-ASCII byte, which falls through to the two-byte
      // decoding below.
      if (ascii == 8) continue;
    } else if (in[i] < 0x80) {
      *out++ = in[i++];
      continue;
    }
    // Only U+0080 to U+00FF: lead byte 0xC2 or 0xC3 and one continuation byte.
    const std::uint8_t lead = in[i];
    // Any other lead (a three- or four-byte form, or a stray continuation) or a lead at the very
    // end refuses the whole text.
    if ((lead != 0xC2 && lead != 0xC3) || size - i < 2) return std::nullopt;
    const std::uint8_t next = in[i + 1];
    if ((next & 0xC0) != 0x80) return std::nullopt;
    *out++ = static_cast<std::uint8_t>(((lead & 0x03) << 6) | (next & 0x3F));
    i += 2;
  }
  return static_cast<std::size_t>(out - start);
}

std::string raw_arguments_too_long_text(std::size_t limit) {
  return "raw arguments longer than " + std::to_string(limit) + " bytes are not accepted";
}

std::string json_arguments_too_long_text(std::size_t limit) {
  return "JSON arguments longer than " + std::to_string(limit) +
         " bytes are not accepted (large data travels as raw arguments)";
}

std::string headers_too_long_text(std::size_t limit) {
  return "headers longer than " + std::to_string(limit) + " bytes together are not accepted";
}

std::string command_too_long_text() {
  return "a command name longer than " + std::to_string(kMaxCommandLength) + " characters is not accepted";
}

std::string not_well_formed_text(std::string_view what) {
  return std::string(what) + " is not well-formed UTF-16 text (it holds a lone surrogate) and is not accepted";
}

std::optional<std::vector<std::uint8_t>> bytes_from_text(std::string_view text) {
  // Sized to the text first, since the decoded form is never longer, then cut to the count
  // decode_byte_text returns.
  std::vector<std::uint8_t> bytes(text.size());
  const auto size = decode_byte_text(text, bytes.data());
  if (!size) return std::nullopt;
  bytes.resize(*size);
  return bytes;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Pre-filled with '=' and sized for the padded length (4 characters per started group of 3
  // bytes), so the padding is already in place.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  std::size_t o = 0, i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One leftover byte writes two characters and keeps "==", two write three and keep "=": {0x4D}
  // gives "TQ==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t v = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    if (two) out[o] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

MessageReply message_reply(Answer answer) {
  if (const auto* value = std::get_if<nlohmann::json>(&answer)) {
    return {MessageReply::Kind::Json, json_text(*value), {}};
  }
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&answer)) {
    // Bytes that are valid UTF-8 are moved into the reply as text; only other bytes are converted
    // to base64.
    if (is_well_formed_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
      return {MessageReply::Kind::Text, {}, std::move(*bytes)};
    return {MessageReply::Kind::Base64, base64(*bytes), {}};
  }
  // Through JSON and back: a failure text is not always valid UTF-8.
  const std::string valid = nlohmann::json::parse(json_text(std::get<Error>(answer).text)).get<std::string>();
  return {MessageReply::Kind::Failure, valid, {}};
}

bool is_envelope_field(std::string_view name) {
  return name == "cmd" || name == "key" || name == "headers" || name == "json" || name == "bytes";
}

Result<MessageCall> read_message_call(const nlohmann::json& message) {
  static const std::string kMalformed = "malformed bridge message";
  // A message that is not an object skips this check and is left to the CallArgs reads below.
  if (message.is_object()) {
    for (const auto& [name, value] : message.items()) {
      if (!is_envelope_field(name)) return fail(kMalformed);
    }
  }
  // Read as a command's arguments, so the envelope's texts meet the same
  // checks; any refusal here only means a malformed message.
  CallArgs in("", message);
  MessageCall out;
  out.command = in.text("cmd");
  out.key = in.text("key");
  const nlohmann::json* headers = in.optional_value("headers");
  const nlohmann::json* bytes = in.optional_value("bytes");
  // "json" is looked up only when "bytes" is absent, so bytes win when a message carries both.
  const nlohmann::json* json = bytes == nullptr ? in.optional_value("json") : nullptr;
  if (!in) return fail(kMalformed);
  if (headers != nullptr) {
    if (!headers->is_object()) return fail(kMalformed);
    for (const auto& [name, value] : headers->items()) {
      // Each value is read as a string only after check_text has accepted it.
      if (!in.check_text(name, value)) return fail(kMalformed);
      out.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (bytes != nullptr) {
    if (!bytes->is_string()) return fail(kMalformed);
    auto raw = bytes_from_text(bytes->get_ref<const std::string&>());
    // A character above U+00FF makes the whole message malformed, not just the call.
    if (!raw) return fail(kMalformed);
    out.arguments = CallArguments{nlohmann::json::object(), std::move(*raw)};
  } else if (json != nullptr) {
    if (!json->is_string()) return fail(kMalformed);
    const std::string& text = json->get_ref<const std::string&>();
    if (!text.empty()) {
      auto parsed = parse_page_json(text);
      // Broken JSON becomes the call's failed arguments: the call is refused with the parse error,
      // while the envelope still counts as well formed.
      if (!parsed)
        out.arguments = fail(parsed.error() + " in the command's arguments");
      else
        out.arguments = CallArguments{std::move(*parsed), std::nullopt};
    }
  }
  return out;
}

Result<MessageCall> parse_message_call(std::string_view message_text) {
  auto message = parse_page_json(message_text);
  // Text that does not parse gets the same refusal as a malformed envelope.
  if (!message) return fail("malformed bridge message");
  return read_message_call(*message);
}

// The key goes in as a JSON string literal from json_text, so it reaches the script quoted and
// escaped; the dispatcher raises kEventDomEvent with {handler, message} as its detail.
std::string bootstrap_script(std::string_view key) {
  // Runs before any page script: the key and the dispatcher are fixed
  // properties that the page can neither enumerate nor replace. Events reach
  // the page's bridge module as a DOM event, since that module keeps its
  // handler table to itself.
  return "(() => {\n"
         "  const key = " +
         json_text(std::string(key)) +
         ";\n"
         "  const dispatch = (handler, message) => {\n"
         "    window.dispatchEvent(new CustomEvent(" +
         json_text(std::string(kEventDomEvent)) +
         ", { detail: { handler, message } }));\n"
         "  };\n"
         "  Object.defineProperty(window, \"__vantrelIpc\", {\n"
         "    value: Object.freeze({ key, dispatch }),\n"
         "    enumerable: false, writable: false, configurable: false,\n"
         "  });\n"
         "})();\n";
}

// Calls the dispatch that bootstrap_script froze onto window, so it works only in a page where
// that script ran; the listener travels as the message's id, next to the event name and payload.
std::string event_script(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                         const nlohmann::json& payload) {
  const nlohmann::json message = {{"event", std::string(event)}, {"id", listener}, {"payload", payload}};
  return "window.__vantrelIpc.dispatch(" + std::to_string(handler) + ", " + json_text(message) + ");";
}

}  // namespace platform::bridge
