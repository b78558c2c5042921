#pragma once
// The form in which a path is tested against a path scope.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A final symbolic link is replaced by its target (repeatedly, so a chain of
// links ends at the file that a write would create or change), then the part
// of the path that exists is taken in its canonical form. So the tested path
// names the file a write would reach, also when the file does not exist yet
// but a folder on its way is a link. nullopt when that cannot be told (a
// link loop, a folder that cannot be examined).
std::optional<std::string> resolve_tested_path(std::string_view path);

}  // namespace platform
