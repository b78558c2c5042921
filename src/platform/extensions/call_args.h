#pragma once
// Reading a call's JSON arguments, with the one refusal text for a missing or
// ill-typed argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace platform {

// A JSON integer that is not negative (whether parsed or built in code).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

Error invalid_arg(std::string_view command, std::string_view key, std::string_view detail);

// args[key] as a resource handle (a non-negative integer).
Result<std::uint64_t> handle_arg(const nlohmann::json& args, std::string_view command, std::string_view key);

}  // namespace platform
