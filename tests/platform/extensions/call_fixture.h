#pragma once
// A command call as the bridge would hand it to an extension, with its answer
// captured for the test.

#include <memory>
#include <optional>
#include <string>

#include "platform/bridge/bridge.h"

namespace testing_calls {

struct CapturedCall {
  platform::CommandCall call;
  std::shared_ptr<std::optional<platform::Answer>> answer = std::make_shared<std::optional<platform::Answer>>();

  bool answered() const { return answer->has_value(); }
  const nlohmann::json* json() const { return answered() ? std::get_if<nlohmann::json>(&**answer) : nullptr; }
  const std::vector<std::uint8_t>* bytes() const {
    return answered() ? std::get_if<std::vector<std::uint8_t>>(&**answer) : nullptr;
  }
  // The failure text, or "" when the call succeeded or is unanswered.
  std::string error() const {
    const auto* failure = answered() ? std::get_if<platform::Error>(&**answer) : nullptr;
    return failure ? failure->text : "";
  }
};

inline CapturedCall make_call(const std::string& extension, const std::string& name,
                              nlohmann::json args = nlohmann::json::object()) {
  CapturedCall captured;
  auto& call = captured.call;
  call.command = "plugin:" + extension + "|" + name;
  call.extension = extension;
  call.name = name;
  call.args = std::move(args);
  call.window_label = "main";
  call.webview_label = "main";
  call.responder =
      platform::Responder([answer = captured.answer](platform::Answer a) { *answer = std::move(a); }, call.command);
  return captured;
}

}  // namespace testing_calls
