/*
 * Reads a call's JSON arguments for the extensions. handle_arg looks a key up, refuses a missing
 * or null value and anything that is not a non-negative integer, and builds each refusal through
 * invalid_arg so all of them share one text.
 */
#include "platform/extensions/call_args.h"

namespace platform {

// Unsigned numbers pass as they are; signed ones pass only when zero or more, so -1 gives nullopt
// and 7 gives 7. Floating values such as 7.0 fail both tests and also give nullopt.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Error invalid_arg(std::string_view command, std::string_view key, std::string_view detail) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + std::string(detail));
}

Result<std::uint64_t> handle_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return invalid_arg(command, key, "missing value");
  const auto handle = non_negative_integer(*found);
  if (!handle) return invalid_arg(command, key, "expected a non-negative integer");
  return *handle;
}

}  // namespace platform
