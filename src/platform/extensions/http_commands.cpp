/*
 * Serves the page's fetch commands through an HTTP engine. fetch reads the request either from
 * JSON or from a header plus a raw body, admits its URL against the call's allow and deny scopes,
 * then registers either a canned response for a data URL or a real request, and answers with the
 * resulting id. fetch_send, fetch_read_body, fetch_cancel and fetch_cancel_body act on that id
 * later, and each engine call carries the call's page load.
 */
#include "platform/extensions/http_commands.h"

#include <algorithm>
#include <array>

#include "platform/bridge/call_args.h"
#include "platform/core/ascii.h"
#include "platform/http/data_url.h"
#include "platform/http/fetch_address.h"

namespace platform {

namespace {

using nlohmann::json;

// Header bytes are not text: each byte stands for the code point of the same
// value, as a browser's Headers object reads them.
std::string isomorphic_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Bytes below 0x80 stay as they are; the rest become two-byte UTF-8 for U+0080 to U+00FF. For
    // 0xE9: 0xC0|(0xE9>>6) is 0xC3 and 0x80|(0xE9&0x3F) is 0xA9, so it becomes C3 A9.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The methods that fetch() writes in upper case whatever the page's spelling.
std::string normalise_method(const std::string& method) {
  // Only ASCII letters are upper-cased for the comparison. "post" becomes "POST", while "patch"
  // stays "patch" because it is not in the list.
  static constexpr std::array<std::string_view, 6> kNormalised = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return std::find(kNormalised.begin(), kNormalised.end(), upper) != kNormalised.end() ? upper : method;
}

std::vector<std::string> url_entries(const json& entries) {
  std::vector<std::string> out;
  // A non-array gives an empty list; entries without a text url are skipped without a refusal.
  if (!entries.is_array()) return out;
  for (const json& entry : entries) {
    if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) {
      out.push_back(entry["url"].get<std::string>());
    }
  }
  return out;
}

struct FetchConfig {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<std::uint32_t> connect_timeout_ms;
};

Result<FetchConfig> read_fetch_config(const json& args) {
  CallArgs in("fetch", args, CallArgs::Texts::Brief);
  CallArgs c = in.object("clientConfig");
  FetchConfig out;
  out.method = normalise_method(c.text("method"));
  out.url = c.text("url");
  // Header pairs are read in order, and the first malformed pair stops the loop.
  if (const json* headers = c.optional_list("headers", "a list of pairs")) {
    for (const json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        c.refuse("headers", "expected [name, value] text pairs");
        break;
      }
      if (!c.check_text("headers", pair[0]) || !c.check_text("headers", pair[1])) break;
      out.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  // The body travels as the call's raw bytes, never inside the JSON.
  if (c.optional_value("data") != nullptr) c.refuse("data", "expected null: the body travels as raw bytes");
  const auto timeout = c.optional_id("connectTimeout", "milliseconds as a non-negative integer");
  // Ids above 4294967295 are refused, e.g. 5000000000, so the cast below never truncates.
  if (timeout && *timeout > UINT32_MAX) c.refuse("connectTimeout", "expected milliseconds as a non-negative integer");
  if (!in) return in.failure();
  // The timeout is stored only after the failure check has passed.
  if (timeout) out.connect_timeout_ms = static_cast<std::uint32_t>(*timeout);
  return out;
}

// A request with a body: the bytes are the call's raw arguments, the rest of
// the request the JSON text of its `clientConfig` header (percent-encoded,
// as a header of the fetch channel must be plain bytes). One without: all of
// it in the JSON arguments.
Result<FetchConfig> read_fetch_call(CommandCall& call) {
  // Without a raw body the whole request comes from the JSON arguments.
  if (!call.raw_body) return read_fetch_config(call.args);
  const std::string* header = call.header("clientConfig");
  if (header == nullptr) return fail(invalid_args_text("fetch", "clientConfig", "missing value"));
  auto parsed = parse_page_json(percent_decode(*header));
  if (!parsed) return fail(invalid_args_text("fetch", "clientConfig", parsed.error()));
  // Wrapping the parsed header in a clientConfig key lets read_fetch_config read it the same way
  // as the JSON path. The body is attached only when that read succeeds.
  auto config = read_fetch_config(json{{"clientConfig", std::move(*parsed)}});
  if (config) config->data = std::move(*call.raw_body);
  return config;
}

// Header names, header values and the status text are decoded byte by byte; the url is passed as
// it is, and rid carries the head's body handle.
json head_to_json(const HttpResponseHead& head) {
  json headers = json::array();
  for (const auto& [name, value] : head.headers) {
    headers.push_back(json::array({isomorphic_decode(name), isomorphic_decode(value)}));
  }
  return json{{"status", head.status},
              {"statusText", isomorphic_decode(head.status_text)},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"rid", head.body}};
}

// The handle a body command acts on.
Result<std::uint64_t> body_id(const CommandCall& call) {
  CallArgs in(call.name, call.args, CallArgs::Texts::Brief);
  // The id comes from "rid"; a missing or ill-typed value rejects the call.
  const std::uint64_t rid = in.id("rid", "a non-negative integer");
  if (!in) return in.failure();
  return rid;
}

}  // namespace

HttpCommands::HttpCommands(PostToMain post, HttpEngineOptions options) : engine_(std::move(post), options) {}

bool HttpCommands::handle(CommandCall& call) {
  if (call.name == "fetch") {
    fetch(call);
  } else if (call.name == "fetch_send") {
    fetch_send(call);
  } else if (call.name == "fetch_read_body") {
    fetch_read_body(call);
  } else if (call.name == "fetch_cancel") {
    fetch_cancel(call);
  } else if (call.name == "fetch_cancel_body") {
    fetch_cancel_body(call);
  } else {
    return false;
  }
  return true;
}

// The steps run in order: read the request, compile the scope, admit the address. The first
// failure rejects the call, and nothing reaches the engine.
void HttpCommands::fetch(CommandCall& call) {
  auto config = read_fetch_call(call);
  if (!config.ok()) return call.responder.reject(config.error());
  auto scope = compile_url_scope(url_entries(call.scopes.allow), url_entries(call.scopes.deny));
  if (!scope.ok()) return call.responder.reject(scope.error());
  auto url = admit_fetch_address(config->url, *scope);
  if (!url.ok()) return call.responder.reject(url.error());

  // A data URL never goes to the network: it becomes a canned 200 OK whose content-type is the
  // URL's MIME type.
  if (url->scheme == "data") {
    auto content = read_data_url(*url);
    if (!content) return call.responder.reject("invalid data URL: " + input_excerpt(url->href()));
    const auto id = engine_.create_canned(
        {200, "OK", url->href(), {{"content-type", std::move(content->mime_type)}}, std::move(content->body)},
        call.page_load);
    if (!id.ok()) return call.responder.reject(id.error());
    return call.responder.resolve(*id);
  }
  // The fragment is the page's own; it never goes to the server.
  auto id = engine_.create({std::move(config->method), url->href_without_fragment(), std::move(config->headers),
                            std::move(config->data), config->connect_timeout_ms},
                           call.page_load);
  if (!id.ok()) return call.responder.reject(id.error());
  call.responder.resolve(*id);
}

void HttpCommands::fetch_send(CommandCall& call) {
  auto rid = body_id(call);
  if (!rid.ok()) return call.responder.reject(rid.error());
  // The responder is copied into the callback, which answers later with the head as JSON, or
  // rejects with the engine's error.
  engine_.send(
      *rid,
      [responder = call.responder](Result<HttpResponseHead> head) {
        if (!head.ok()) return responder.reject(head.error());
        responder.resolve(head_to_json(*head));
      },
      call.page_load);
}

void HttpCommands::fetch_read_body(CommandCall& call) {
  auto rid = body_id(call);
  if (!rid.ok()) return call.responder.reject(rid.error());
  engine_.read_body(
      *rid,
      [responder = call.responder](Result<HttpBodyPiece> piece) {
        if (!piece.ok()) return responder.reject(piece.error());
        // The piece, then one flag byte: 1 marks the end of the body.
        std::vector<std::uint8_t> bytes = std::move(piece->data);
        // A final piece of three bytes goes out as four bytes ending in 1; an empty final piece
        // goes out as the single byte 1.
        bytes.push_back(piece->end ? 1 : 0);
        responder.resolve_bytes(std::move(bytes));
      },
      call.page_load);
}

void HttpCommands::fetch_cancel(CommandCall& call) {
  auto rid = body_id(call);
  if (!rid.ok()) return call.responder.reject(rid.error());
  // fetch_cancel calls the engine's cancel and fetch_cancel_body calls cancel_body; each rejects
  // with the engine's error and otherwise resolves null.
  auto done = engine_.cancel(*rid, call.page_load);
  if (!done.ok()) return call.responder.reject(done.error());
  call.responder.resolve(nullptr);
}

void HttpCommands::fetch_cancel_body(CommandCall& call) {
  auto rid = body_id(call);
  if (!rid.ok()) return call.responder.reject(rid.error());
  auto done = engine_.cancel_body(*rid, call.page_load);
  if (!done.ok()) return call.responder.reject(done.error());
  call.responder.resolve(nullptr);
}

}  // namespace platform
