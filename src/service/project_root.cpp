/*
 * Finds the project directory by trying, in order, an environment variable, the working directory
 * and its ancestors, a fixed folder under HOME, and a build-time path. The first candidate holding
 * both marker files is accepted.
 */
#include "service/project_root.h"

#include <cstdlib>
#include <system_error>

namespace vantrel {
namespace fs = std::filesystem;

namespace {

bool regular_file_exists(const fs::path& path) {
  std::error_code error;
  // The error_code overload does not throw, so errors such as missing permissions count as absent.
  return fs::is_regular_file(path, error);
}

std::optional<fs::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> nearest_valid_ancestor(const fs::path& start) {
  for (fs::path directory = start;; directory = directory.parent_path()) {
    if (valid_project_root(directory)) return directory;
    // The root directory is its own parent, so the climb ends after checking it, e.g. /a/b checks
    // /a/b, /a, then /.
    if (directory == directory.parent_path()) return std::nullopt;
  }
}

}  // namespace

bool valid_project_root(const fs::path& directory) {
  return regular_file_exists(directory / "config/settings.toml") && regular_file_exists(directory / "src/main.py");
}

fs::path resolve_project_root(const ProjectRootCandidates& candidates) {
  std::optional<fs::path> found;
  if (candidates.from_environment && valid_project_root(*candidates.from_environment)) {
    found = candidates.from_environment;
  } else if (auto climbed =
                 candidates.working_directory ? nearest_valid_ancestor(*candidates.working_directory) : std::nullopt) {
    found = climbed;
  } else if (candidates.home) {
    fs::path in_home = *candidates.home / "Projects/vantrel-workstation";
    if (valid_project_root(in_home)) found = in_home;
  }
  if (!found && valid_project_root(candidates.fallback)) found = candidates.fallback;
  // When even the fallback is invalid, it is returned unchecked and not canonicalised.
  if (!found) return candidates.fallback;

  std::error_code error;
  fs::path canonical = fs::canonical(*found, error);
  // If canonicalising fails, the fallback replaces the found path.
  return error ? candidates.fallback : canonical;
}

// Two levels above the source directory given at build time.
fs::path build_time_project_root() { return fs::path(VANTREL_DESKTOP_SOURCE_DIR) / "../.."; }

fs::path project_root() {
  ProjectRootCandidates candidates;
  candidates.from_environment = environment_path("VANTREL_WORKSTATION_ROOT");
  std::error_code error;
  fs::path working_directory = fs::current_path(error);
  if (!error) candidates.working_directory = working_directory;
  candidates.home = environment_path("HOME");
  candidates.fallback = build_time_project_root();
  return resolve_project_root(candidates);
}

}  // namespace vantrel
