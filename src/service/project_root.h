#pragma once
// Finding the stack's project directory, the working directory of every
// privileged run. Resolved anew on each call: nothing is cached.

#include <filesystem>
#include <optional>

namespace vantrel {

// Both marker files exist as regular files (symbolic links followed).
bool valid_project_root(const std::filesystem::path& directory);

// The places to look, in the order they are tried.
struct ProjectRootCandidates {
  std::optional<std::filesystem::path> from_environment;   // VANTREL_WORKSTATION_ROOT
  std::optional<std::filesystem::path> working_directory;  // searched upwards
  std::optional<std::filesystem::path> home;               // HOME
  std::filesystem::path fallback;                          // the last candidate, also the answer when none is valid
};

// The canonical form of the first valid candidate, else the fallback as is.
std::filesystem::path resolve_project_root(const ProjectRootCandidates& candidates);

// The project checkout this program was built from, fixed at build time.
std::filesystem::path build_time_project_root();

// resolve_project_root over the process's environment and working directory.
std::filesystem::path project_root();

}  // namespace vantrel
