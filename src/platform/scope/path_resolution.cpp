#include "platform/scope/path_resolution.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool too_long(const std::error_code& ec) { return ec == std::errc::filename_too_long; }

// weakly_canonical, except that a name too long for the system counts as one
// that does not exist (which it cannot): the path is still tested, and the
// write then fails with the system's own text.
std::optional<fs::path> canonical_form(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (!ec) return resolved;
  if (!too_long(ec)) return std::nullopt;
  fs::path head = path, tail;
  while (head.has_relative_path()) {
    tail = tail.empty() ? head.filename() : head.filename() / tail;
    head = head.parent_path();
    resolved = fs::weakly_canonical(head, ec);
    if (!ec) return resolved / tail.lexically_normal();
    if (!too_long(ec)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> resolve_tested_path(std::string_view text) {
  if (text.empty()) return std::nullopt;
  fs::path path{std::string(text)};
  std::error_code ec;
  constexpr int kMaxLinks = 40;  // as the kernel's own limit for following links
  for (int hops = 0;; ++hops) {
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found || too_long(ec)) break;
    if (ec) return std::nullopt;
    if (!fs::is_symlink(status)) break;
    if (hops == kMaxLinks) return std::nullopt;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  std::optional<fs::path> resolved = canonical_form(path);
  if (!resolved) return std::nullopt;
  return resolved->string();
}

}  // namespace platform
