#pragma once
// Reading a command's arguments from the page, and the one way of refusing
// them: "invalid args `{key}` for command `{command}`: {reason}". Every
// command reads its arguments here, so none can forget a check: a text that
// holds a NUL byte is refused everywhere, since a program, a path or a unit
// name would silently end at it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/core/utf8.h"

namespace platform {

// JSON from the page nests at most this deep. The serialiser, comparisons and
// copies recurse once per level on the main thread, so deeper values are
// refused while they are read, before anything else sees them.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses JSON text that came from the page; refuses broken text and values
// nested deeper than kMaxJsonDepth (with too_deep_text()).
Result<nlohmann::json> parse_page_json(std::string_view text);
bool within_json_depth(std::string_view text);
std::string too_deep_text();

// JSON as text. A text that is not valid UTF-8 (a program's standard error,
// say) gets U+FFFD in place of its broken bytes instead of an exception.
std::string json_text(const nlohmann::json& value);

// A JSON integer that is not negative (whether parsed or built in code).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// The refusal texts.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string wrong_type_text(std::string_view command, std::string_view key, std::string_view expected,
                            const nlohmann::json& got);

// Reads one command's arguments in order. The first argument that fails is
// kept as the call's refusal and later reads answer empty values, so a
// command reads what it needs and checks once:
//
//   CallArgs in(name, arguments);
//   const std::string action = in.text("action"), unit = in.text("unit");
//   if (!in) return in.failure();
class CallArgs {
 public:
  // How a refusal reads. Described: like the JSON reader ("command {c}
  // missing required key {k}", "invalid type: string \"x\", expected a
  // boolean"), used by the program's own and the framework's commands; null
  // is a value of the wrong type. Brief: the extensions' short reasons
  // ("missing value", "expected a text"); null counts as missing.
  enum class Texts { Described, Brief };

  // Reads `args` in place: it must outlive the reader.
  CallArgs(std::string_view command, const nlohmann::json& args, Texts texts = Texts::Described);
  CallArgs(std::string_view command, const nlohmann::json&& args, Texts texts = Texts::Described) = delete;

  // Required arguments; `expected` names the kind in the refusal.
  std::string text(std::string_view key);
  bool flag(std::string_view key);
  std::uint64_t id(std::string_view key, std::string_view expected = "a u64");
  const nlohmann::json& value(std::string_view key);  // present, of any kind

  // Optional ones: absent (or null) reads as nullopt / nullptr.
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<bool> optional_flag(std::string_view key);
  std::optional<std::uint64_t> optional_id(std::string_view key, std::string_view expected);
  const nlohmann::json* optional_value(std::string_view key);
  const nlohmann::json* optional_list(std::string_view key, std::string_view expected = "a list");

  // A nested object; its keys read as "{key}.{inner}". It shares this
  // reader's refusal.
  CallArgs object(std::string_view key);
  std::optional<CallArgs> optional_object(std::string_view key);

  // A text found inside a list or object that the command walks itself;
  // `expected` defaults to the style's name for a text.
  bool check_text(std::string_view key, const nlohmann::json& value, std::string_view expected = {});
  // Refuses the call with a reason of the command's own (the first refusal wins).
  void refuse(std::string_view key, std::string_view reason);

  bool ok() const { return !failure_->has_value(); }
  explicit operator bool() const { return ok(); }
  // The first refusal; only when !ok().
  Error failure() const { return **failure_; }

 private:
  CallArgs(std::string_view command, const nlohmann::json* args, Texts texts, std::string prefix,
           std::shared_ptr<std::optional<Error>> failure);
  std::string full_key(std::string_view key) const;
  const nlohmann::json* find(std::string_view key) const;
  void refuse_missing(std::string_view key);
  void refuse_kind(std::string_view key, std::string_view expected, const nlohmann::json& got);
  bool text_ok(std::string_view key, const std::string& text);

  std::string command_;
  const nlohmann::json* args_;
  Texts texts_;
  std::string prefix_;
  std::shared_ptr<std::optional<Error>> failure_;
};

}  // namespace platform
