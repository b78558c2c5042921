#pragma once
// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH with optional
// pre-release and build metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // e.g. "rc.1"; empty when none
  std::string build_metadata;  // e.g. "20240101"; empty when none

  std::string to_string() const;
  bool operator==(const SemanticVersion&) const = default;
};

// nullopt unless `text` is a whole, valid semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace vantrel
