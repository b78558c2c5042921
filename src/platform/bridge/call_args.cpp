/*
 * Reads a command's JSON arguments through CallArgs and words every refusal in one of two styles.
 * A reader and each nested reader made by object() share one failure slot through a shared
 * pointer. The first refusal anywhere wins, and every later read finds !ok() in find, answers an
 * empty value and adds no refusal. Nested readers carry a key prefix such as "options.", so a
 * refusal names the full path. Page JSON is parsed only after a bracket scan bounds its depth, and
 * the parse reports broken text by a discarded value instead of an exception.
 */
#include "platform/bridge/call_args.h"

namespace platform {
namespace {

using nlohmann::json;

// What came instead, as the JSON reader words it.
std::string describe(const json& value) {
  // Scalars show their own text and a string only as an excerpt; containers are named by kind
  // alone, and an object or any other kind reads as map.
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + json_text(value) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + json_text(value) + "`";
    case json::value_t::number_float: return "floating point `" + json_text(value) + "`";
    case json::value_t::string: return "string " + input_excerpt(json_text(value));
    case json::value_t::array: return "sequence";
    case json::value_t::binary: return "byte array";
    default: return "map";
  }
}

// The deepest nesting of brackets outside strings. For text that parses, this
// is the depth of the value; for text that does not, the parse refuses it.
bool nests_within(std::string_view text, std::size_t limit) {
  // Example: `[[1],{"a":"]"}]` reaches depth 2, because the bracket inside the string is skipped.
  // A backslash skips the character after it, so an escaped quote does not end the string. A
  // closer at depth zero is ignored rather than wrapping the unsigned count.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The scan stops as soon as the depth passes the limit: with 512, the 513th open bracket
      // answers false.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

// No indent and no ASCII escaping; the replace handler turns invalid UTF-8 into U+FFFD instead of
// throwing.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool within_json_depth(std::string_view text) { return nests_within(text, kMaxJsonDepth); }

std::string too_deep_text() {
  return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels is not accepted";
}

Result<json> parse_page_json(std::string_view text) {
  // Depth is checked first, so no value deeper than kMaxJsonDepth is ever built.
  if (!within_json_depth(text)) return fail(too_deep_text());
  json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("invalid JSON");
  return parsed;
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A non-negative number may be held either unsigned or signed (json(5) built in code is
  // number_integer), so both are taken; -1 or 2.5 yields nullopt.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  // Example, for command `open` and key `path`: invalid args `path` for command `open`: command
  // open missing required key path.
  return invalid_args_text(command, key,
                           "command " + std::string(command) + " missing required key " + std::string(key));
}

std::string wrong_type_text(std::string_view command, std::string_view key, std::string_view expected,
                            const json& got) {
  return invalid_args_text(command, key, "invalid type: " + describe(got) + ", expected " + std::string(expected));
}

CallArgs::CallArgs(std::string_view command, const json& args, Texts texts)
    : CallArgs(command, &args, texts, {}, std::make_shared<std::optional<Error>>()) {}

CallArgs::CallArgs(std::string_view command, const json* args, Texts texts, std::string prefix,
                   std::shared_ptr<std::optional<Error>> failure)
    : command_(command), args_(args), texts_(texts), prefix_(std::move(prefix)), failure_(std::move(failure)) {}

std::string CallArgs::full_key(std::string_view key) const { return prefix_ + std::string(key); }

const json* CallArgs::find(std::string_view key) const {
  // Once a refusal exists, every key reads as absent; refuse_missing then adds nothing, because it
  // checks ok() too. A null args_ comes from object() after a failure.
  if (!ok() || args_ == nullptr || !args_->is_object()) return nullptr;
  const auto found = args_->find(key);
  if (found == args_->end()) return nullptr;
  // Only Brief treats null as absent; Described returns it, so the typed reads refuse it as a
  // wrong kind.
  if (texts_ == Texts::Brief && found->is_null()) return nullptr;
  return &*found;
}

void CallArgs::refuse(std::string_view key, std::string_view reason) {
  if (ok()) *failure_ = Error{invalid_args_text(command_, full_key(key), reason)};
}

void CallArgs::refuse_missing(std::string_view key) {
  if (!ok()) return;
  if (texts_ == Texts::Brief) return refuse(key, "missing value");
  *failure_ = Error{missing_key_text(command_, full_key(key))};
}

void CallArgs::refuse_kind(std::string_view key, std::string_view expected, const json& got) {
  if (!ok()) return;
  if (texts_ == Texts::Brief) return refuse(key, "expected " + std::string(expected));
  *failure_ = Error{wrong_type_text(command_, full_key(key), expected, got)};
}

bool CallArgs::text_ok(std::string_view key, const std::string& text) {
  if (text.find('\0') == std::string::npos) return true;
  refuse(key, "a text with a NUL byte is not accepted");
  return false;
}

std::string CallArgs::text(std::string_view key) {
  const json* found = find(key);
  if (found == nullptr) {
    refuse_missing(key);
    return {};
  }
  // check_text refuses a non-string or a text holding NUL, so get<std::string> runs only on a
  // string that passed.
  return check_text(key, *found) ? found->get<std::string>() : std::string();
}

bool CallArgs::flag(std::string_view key) {
  const json* found = find(key);
  if (found == nullptr) {
    refuse_missing(key);
    return false;
  }
  if (!found->is_boolean()) {
    refuse_kind(key, "a boolean", *found);
    return false;
  }
  return found->get<bool>();
}

std::uint64_t CallArgs::id(std::string_view key, std::string_view expected) {
  const json* found = find(key);
  if (found == nullptr) {
    refuse_missing(key);
    return 0;
  }
  const auto number = non_negative_integer(*found);
  // A negative, fractional or non-number value is refused and answers 0, the same value every read
  // gives after a failure.
  if (!number) refuse_kind(key, expected, *found);
  return number.value_or(0);
}

const json& CallArgs::value(std::string_view key) {
  static const json kNone;
  const json* found = find(key);
  if (found == nullptr) {
    refuse_missing(key);
    return kNone;
  }
  return *found;
}

std::optional<std::string> CallArgs::optional_text(std::string_view key) {
  const json* found = find(key);
  // Unlike text, an absent key is not refused here, but a present non-string still refuses the
  // whole call.
  if (found == nullptr || found->is_null() || !check_text(key, *found)) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> CallArgs::optional_flag(std::string_view key) {
  const json* found = find(key);
  if (found == nullptr || found->is_null()) return std::nullopt;
  if (!found->is_boolean()) {
    refuse_kind(key, "a boolean", *found);
    return std::nullopt;
  }
  return found->get<bool>();
}

std::optional<std::uint64_t> CallArgs::optional_id(std::string_view key, std::string_view expected) {
  const json* found = find(key);
  if (found == nullptr || found->is_null()) return std::nullopt;
  const auto number = non_negative_integer(*found);
  if (!number) refuse_kind(key, expected, *found);
  return number;
}

const json* CallArgs::optional_value(std::string_view key) {
  const json* found = find(key);
  return found == nullptr || found->is_null() ? nullptr : found;
}

const json* CallArgs::optional_list(std::string_view key, std::string_view expected) {
  const json* found = optional_value(key);
  if (found == nullptr) return nullptr;
  if (!found->is_array()) {
    refuse_kind(key, expected, *found);
    return nullptr;
  }
  return found;
}

CallArgs CallArgs::object(std::string_view key) {
  const json* found = find(key);
  if (found == nullptr)
    refuse_missing(key);
  else if (!found->is_object())
    refuse_kind(key, "an object", *found);
  // After any failure, including one from an earlier read, the nested reader gets no object, and
  // all its reads answer empty; the prefix becomes "options." for key options either way.
  const json* inner = ok() ? found : nullptr;
  return CallArgs(command_, inner, texts_, full_key(key) + ".", failure_);
}

std::optional<CallArgs> CallArgs::optional_object(std::string_view key) {
  const json* found = optional_value(key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_object()) {
    refuse_kind(key, "an object", *found);
    return std::nullopt;
  }
  return CallArgs(command_, found, texts_, full_key(key) + ".", failure_);
}

bool CallArgs::check_text(std::string_view key, const json& value, std::string_view expected) {
  if (!ok()) return false;
  if (!value.is_string()) {
    if (expected.empty()) expected = texts_ == Texts::Brief ? "a text" : "a string";
    refuse_kind(key, expected, value);
    return false;
  }
  return text_ok(key, value.get_ref<const std::string&>());
}

}  // namespace platform
