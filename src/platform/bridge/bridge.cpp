/*
 * Implements the header lookup, the answer-once Responder whose shared State fails an unanswered
 * call when its last copy goes away, and the admission used until the application supplies its
 * own.
 */
#include "platform/bridge/bridge.h"

#include "platform/core/ascii.h"

namespace platform {

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [header_name, value] : headers) {
    // ASCII case folding only; when a name repeats, the first match wins.
    if (ascii_iequals(header_name, name)) return &value;
  }
  return nullptr;
}

struct Responder::State {
  Sink sink;
  std::string command;
  bool answered = false;

  ~State() {
    // A handler that lost its call must not leave the page waiting forever.
    if (!answered && sink) sink(Answer(Error{"Command " + command + " ended without an answer"}));
  }
};

Responder::Responder(Sink sink, std::string command) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->command = std::move(command);
}

void Responder::answer(Answer answer) const {
  if (!state_ || state_->answered) return;
  // Marked before the sink runs, so an answer given from inside the sink is ignored.
  state_->answered = true;
  if (state_->sink) state_->sink(std::move(answer));
}

bool Responder::answered() const { return state_ && state_->answered; }

CommandAdmission default_command_admission(std::string window_label) {
  return [label = std::move(window_label)](const AdmissionQuery& query) -> std::optional<GrantScopes> {
    static constexpr std::string_view kEventCommands[] = {"plugin:event|listen", "plugin:event|unlisten",
                                                          "plugin:event|emit", "plugin:event|emit_to"};
    // A remote origin is refused even in the right window, and the label must match exactly.
    if (!query.origin.is_local() || query.window_label != label) return std::nullopt;
    // Any command of the app group, such as "plugin:app|version", is admitted with empty allow and
    // deny scopes.
    if (query.command.starts_with("plugin:app|")) return GrantScopes{};
    for (std::string_view name : kEventCommands) {
      if (query.command == name) return GrantScopes{};
    }
    return std::nullopt;
  };
}

}  // namespace platform
