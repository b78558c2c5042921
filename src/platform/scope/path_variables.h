#pragma once
// The directory variables that path-scope entries may begin with.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The home directory from its two sources: `HOME` when set and not empty,
// else the password database's entry; nullopt when neither gives one.
std::optional<std::string> choose_home_directory(std::optional<std::string_view> env_home,
                                                 std::optional<std::string_view> passwd_home);

// The current user's home directory, read now from the environment and the
// password database.
std::optional<std::string> user_home_directory();

// "HOME" -> user_home_directory(); every other name has no directory here.
std::optional<std::string> resolve_path_variable(std::string_view name);

}  // namespace platform
