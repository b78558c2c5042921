#pragma once
// Glob patterns over file-system paths, as the text-file writer's path scope
// uses them: "$HOME/**" and the like.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A path as the sequence of its components; empty and "." components are
// dropped, a leading "/" makes it absolute.
struct PathComponents {
  bool absolute = false;
  std::vector<std::string> components;

  bool operator==(const PathComponents&) const = default;
};
PathComponents split_path(std::string_view path);

// The directory a variable such as "HOME" stands for, or nullopt when it has
// none (an entry using it then admits nothing).
using PathVariableResolver = std::function<std::optional<std::string>(std::string_view name)>;

// A compiled pattern. A leading "$NAME" is replaced by the variable's
// directory, taken literally; the rest is a glob: "*" and "?" match within one
// component, "**" as a whole component matches any number of components, and
// no wildcard matches a component that begins with ".". Case-sensitive.
class PathPattern {
 public:
  // nullopt when the pattern's variable cannot be resolved.
  static std::optional<PathPattern> compile(std::string_view pattern, const PathVariableResolver& resolve);

  // `path` is expected in its tested form (see resolve_tested_path).
  bool matches(std::string_view path) const;
  bool matches(const PathComponents& path) const;

 private:
  struct Part {
    std::string text;
    bool literal = false;  // from the variable's directory: no wildcards
  };
  bool absolute_ = false;
  std::vector<Part> parts_;
};

// One component against one glob component ("*" and "?" only; "?" is one
// UTF-8 character). Exposed for the fuzzer.
bool glob_component_matches(std::string_view glob, std::string_view component);

}  // namespace platform
