#include "platform/scope/fs_scope.h"

#include <algorithm>
#include <utility>

#include "platform/core/utf8.h"
#include "platform/scope/path_header.h"
#include "platform/scope/path_resolution.h"

namespace platform {
namespace {

// One text per path: components cannot hold a NUL byte.
std::string entry_key(const PathComponents& path) {
  std::string key = path.absolute ? "/" : "";
  for (const std::string& component : path.components) key.append(component).push_back('\0');
  return key;
}

}  // namespace

FsScope::FsScope(PathVariableResolver resolve)
    // The variable's directory is taken in the same form as the tested path,
    // so a home reached through a link still admits what lies below it.
    : resolve_([inner = std::move(resolve)](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> directory = inner ? inner(name) : std::nullopt;
        if (!directory || directory->empty()) return std::nullopt;
        std::optional<std::string> resolved = resolve_tested_path(*directory);
        return resolved ? resolved : directory;
      }) {}

void FsScope::allow_path(std::string_view path, bool recursive) {
  if (path.empty()) return;
  std::optional<std::string> resolved = resolve_tested_path(path);
  Entry entry{split_path(resolved ? *resolved : std::string(path)), recursive};
  std::string key = entry_key(entry.path);
  std::lock_guard lock(mutex_);
  if (auto kept = kept_.find(key); kept != kept_.end()) {
    if (recursive && !kept->second) {
      kept->second = true;
      for (Entry& same : allowed_) same.recursive = same.recursive || same.path == entry.path;
    }
    return;
  }
  // The oldest admission goes first: a picked path is written right after
  // it was picked, long before thousands of others could follow it.
  if (allowed_.size() >= kMaxAllowedPaths) {
    kept_.erase(entry_key(allowed_.front().path));
    allowed_.pop_front();
  }
  kept_.emplace(std::move(key), recursive);
  allowed_.push_back(std::move(entry));
}

bool FsScope::own_list_admits(const PathComponents& path) const {
  std::lock_guard lock(mutex_);
  return std::any_of(allowed_.begin(), allowed_.end(), [&](const Entry& entry) {
    if (entry.path.absolute != path.absolute) return false;
    const auto& base = entry.path.components;
    const auto& comps = path.components;
    if (entry.recursive ? comps.size() < base.size() : comps.size() != base.size()) return false;
    return std::equal(base.begin(), base.end(), comps.begin());
  });
}

bool FsScope::any_entry_matches(const std::vector<nlohmann::json>& entries, const PathComponents& path) const {
  for (const nlohmann::json& entry : entries) {
    if (!entry.is_object()) continue;
    auto found = entry.find("path");
    if (found == entry.end() || !found->is_string()) continue;
    std::optional<PathPattern> pattern = PathPattern::compile(found->get_ref<const std::string&>(), resolve_);
    if (pattern && pattern->matches(path)) return true;
  }
  return false;
}

Result<std::string> FsScope::check_write_path(std::optional<std::string_view> header,
                                              const std::vector<nlohmann::json>& grant_allow,
                                              const std::vector<nlohmann::json>& grant_deny,
                                              const std::optional<std::string>& base) const {
  Result<std::string> given = path_from_header(header);
  if (!given) return given;
  if (base && !given->starts_with('/')) *given = *base + "/" + *given;
  const std::string& path = *given;
  Error forbidden = fail("forbidden path: " + input_excerpt(path, kPathExcerptBytes));

  // The file system stops reading a name at a NUL byte, so such a path would
  // be written somewhere other than where it was tested.
  if (path.find('\0') != std::string::npos) return forbidden;
  std::optional<std::string> tested = resolve_tested_path(path);
  if (!tested) return forbidden;
  PathComponents components = split_path(*tested);

  if (any_entry_matches(grant_deny, components)) return forbidden;
  if (own_list_admits(components) || any_entry_matches(grant_allow, components)) return *tested;
  return forbidden;
}

}  // namespace platform
