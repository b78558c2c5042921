#pragma once
// What a command handler sees of the command bridge: one call, its arguments
// and the means to answer it exactly once, now or later.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace platform {

class App;

// Header name/value pairs, names in the case they were sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header with that name.
const std::string* find_header(const Headers& headers, std::string_view name);

// A call's answer: a JSON value, raw bytes, or a failure text.
using Answer = std::variant<nlohmann::json, std::vector<std::uint8_t>, Error>;

// Where a call came from: the program's own page, or some other address.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the calling page's address (kept for remote origins)
  static CallOrigin local() { return {}; }
  static CallOrigin remote_page(std::string url) { return {Kind::Remote, std::move(url)}; }
  bool is_local() const { return kind == Kind::Local; }
  bool operator==(const CallOrigin&) const = default;
};

// The scopes of the grants that admitted a call: JSON scope objects such as
// {"url": "http://127.0.0.1:*/*"}, allow and deny entries kept apart.
struct GrantScopes {
  nlohmann::json allow = nlohmann::json::array();
  nlohmann::json deny = nlohmann::json::array();
};

// Answers one call exactly once. Copies share one state, so a handler may keep
// a copy in a callback and answer later; answer only from the main loop (use
// App::post from other threads). A second answer is ignored. If every copy is
// dropped without an answer, the call is failed so the page is not left waiting.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Sink sink, std::string command);

  void resolve(nlohmann::json value) const { answer(Answer(std::move(value))); }
  void resolve_bytes(std::vector<std::uint8_t> bytes) const { answer(Answer(std::move(bytes))); }
  void reject(std::string text) const { answer(Answer(Error{std::move(text)})); }
  void answer(Answer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One command call as admitted by the bridge.
struct CommandCall {
  std::string command;    // the full name as called: "plugin:http|fetch", "get_background_mode"
  std::string extension;  // "http" for "plugin:http|fetch"; empty for the program's own commands
  std::string name;       // "fetch" for an extension command; the full name otherwise
  nlohmann::json args = nlohmann::json::object();     // the argument object (empty when raw)
  std::optional<std::vector<std::uint8_t>> raw_body;  // set when the page sent raw bytes
  Headers headers;                                    // the request's headers
  std::string window_label;
  std::string webview_label;
  CallOrigin origin;
  // The page load (one document of a window) that made the call: a number
  // never given to another load in the run. What a command keeps for the
  // page belongs to it (App::on_page_load_end).
  std::uint64_t page_load = 0;
  GrantScopes scopes;  // empty unless a grant admitted the call
  Responder responder;

  const std::string* header(std::string_view header_name) const { return find_header(headers, header_name); }
};

// Handles a call, or returns false when it does not know the command (the
// bridge then refuses it with "Command {} not found"). A handler that returns
// true owns the answer (it may move the responder out of the call).
using CommandHandler = std::function<bool(App&, CommandCall&)>;

// The grant check of the admission: the admitting grants' scopes, or nullopt
// when no grant admits the call.
struct AdmissionQuery {
  std::string_view command;  // full name
  std::string_view window_label;
  std::string_view webview_label;
  const CallOrigin& origin;
};
using CommandAdmission = std::function<std::optional<GrantScopes>(const AdmissionQuery&)>;

// Until the application supplies its grant: the event commands and the `app`
// group for the local page in the window of that label (the application's
// first), nothing else.
CommandAdmission default_command_admission(std::string window_label);

}  // namespace platform
