#pragma once
// The path scope of the file-system extension's text-file writer: the
// extension's own allow list of paths the user picked or dropped, together
// with the "path" entries of the admitting grants' scope.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"
#include "platform/scope/path_pattern.h"
#include "platform/scope/path_variables.h"

namespace platform {

class FsScope {
 public:
  explicit FsScope(PathVariableResolver resolve = resolve_path_variable);

  // Admits `path`, and with `recursive` everything below it, for the rest of
  // the run (each path once; of more than kMaxAllowedPaths the oldest are
  // forgotten). Called by the dialog extension for a picked path and by the
  // window for a dropped one, from any thread.
  static constexpr std::size_t kMaxAllowedPaths = 4096;
  void allow_path(std::string_view path, bool recursive);

  // Decides a write whose "path" header is `header` (absent: nullopt) under
  // the grant's scope entries ({"path": pattern}). Deny entries refuse first;
  // then the own list or an allow entry admits. A relative path is taken
  // below `base` when one is given. Answers the path in the form it was
  // tested in (links resolved), which is where the write must go.
  Result<std::string> check_write_path(std::optional<std::string_view> header,
                                       const std::vector<nlohmann::json>& grant_allow,
                                       const std::vector<nlohmann::json>& grant_deny,
                                       const std::optional<std::string>& base = std::nullopt) const;

  // The folder a directory variable ("HOME") stands for, in the form tested
  // paths take; nullopt when it cannot be resolved.
  std::optional<std::string> directory(std::string_view variable) const { return resolve_(variable); }

 private:
  struct Entry {
    PathComponents path;
    bool recursive = false;
  };
  bool own_list_admits(const PathComponents& path) const;
  bool any_entry_matches(const std::vector<nlohmann::json>& entries, const PathComponents& path) const;

  PathVariableResolver resolve_;
  mutable std::mutex mutex_;
  std::deque<Entry> allowed_;                   // oldest first
  std::unordered_map<std::string, bool> kept_;  // each entry's path, and whether it is recursive
};

}  // namespace platform
