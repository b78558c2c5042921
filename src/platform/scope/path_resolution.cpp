#include "platform/scope/path_resolution.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> resolve_tested_path(std::string_view text) {
  if (text.empty()) return std::nullopt;
  fs::path path{std::string(text)};
  std::error_code ec;
  constexpr int kMaxLinks = 40;  // as the kernel's own limit for following links
  for (int hops = 0;; ++hops) {
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) break;
    if (ec) return std::nullopt;
    if (!fs::is_symlink(status)) break;
    if (hops == kMaxLinks) return std::nullopt;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.string();
}

}  // namespace platform
