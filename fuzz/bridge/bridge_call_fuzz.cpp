// A bridge call as the page sends it, over either channel: the first byte
// picks the channel, the rest is the body (ipc scheme) or the message's JSON
// text (script messages). Whatever arrives, reading it must not crash, a value
// that is read nests no deeper than the limit, every text an argument reader
// hands out is free of NUL bytes, and the answer and event texts can be built.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/bridge_protocol.h"
#include "platform/bridge/call_args.h"

namespace {

using nlohmann::json;

// The nesting depth of a value, walked without recursion.
std::size_t depth_of(const json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    const auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    if (depth > deepest) deepest = depth;
    for (const json& inner : *value) stack.emplace_back(&inner, depth + 1);
  }
  return deepest;
}

void no_nul(const std::string& text) {
  if (text.find('\0') != std::string::npos) std::abort();
}

// Reads the arguments the way the commands do, under both wordings.
void read_like_the_commands(const json& args) {
  for (const auto texts : {platform::CallArgs::Texts::Described, platform::CallArgs::Texts::Brief}) {
    platform::CallArgs in("cmd", args, texts);
    no_nul(in.text("event"));
    in.flag("enabled");
    in.id("rid");
    platform::CallArgs config = in.object("clientConfig");
    no_nul(config.text("url"));
    if (auto title = config.optional_text("title")) no_nul(*title);
    if (const json* headers = config.optional_list("headers")) {
      for (const json& header : *headers) config.check_text("headers", header);
    }
    if (!in && in.failure().text.find("invalid args `") != 0) std::abort();
  }
}

void check_call(const platform::bridge::CallArguments& arguments) {
  if (depth_of(arguments.args) > platform::kMaxJsonDepth) std::abort();
  read_like_the_commands(arguments.args);
  const json* payload =
      arguments.args.is_object() && arguments.args.contains("payload") ? &arguments.args["payload"] : nullptr;
  // What a listener would be sent, and what the page would be answered.
  platform::bridge::event_script(1, "x", 2, payload != nullptr ? *payload : json());
  platform::bridge::http_answer(platform::Answer(arguments.args), "vantrel://localhost");
  platform::bridge::message_reply(platform::Answer(arguments.args));
}

// The page's text form of bytes: one character per byte, as UTF-8.
std::string latin1_text(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t channel = data[0];
  const std::vector<std::uint8_t> body(data + 1, data + size);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (channel % 2 == 0) {
    auto arguments =
        platform::bridge::read_arguments(channel % 4 == 0 ? "application/json" : "application/octet-stream", body);
    if (arguments) {
      check_call(*arguments);
      if (arguments->raw_body && *arguments->raw_body != body) std::abort();
    }
    const std::string command = platform::bridge::command_from_path(text);
    platform::bridge::split_command(command);
    return 0;
  }

  auto call = platform::bridge::parse_message_call(text);
  if (!call) return 0;
  no_nul(call->command);
  no_nul(call->key);
  for (const auto& [name, value] : call->headers) no_nul(value);
  if (call->arguments) check_call(*call->arguments);
  // Bytes survive the channel's text form.
  if (call->arguments && call->arguments->raw_body) {
    const auto again = platform::bridge::bytes_from_text(latin1_text(*call->arguments->raw_body));
    if (!again || *again != *call->arguments->raw_body) std::abort();
  }
  return 0;
}
