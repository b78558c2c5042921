#pragma once
// Fake system programs for tests: tiny shell scripts in a temporary folder
// that record how they were called and answer as the test chooses. While a
// FakePrograms lives, the program seam points pkexec, systemctl and xdg-open
// at that folder; a fake that is not installed is a missing program.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/system_programs.h"

namespace vantrel::testing {

struct RecordedCall {
  std::filesystem::path working_directory;
  std::vector<std::string> arguments;  // without argv[0]
  bool operator==(const RecordedCall&) const = default;
};

class FakePrograms {
 public:
  FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;
  ~FakePrograms();

  // Installs the fake `name` ("pkexec", "systemctl", "xdg-open"): it records
  // its call, then runs `behaviour` as shell code with the arguments in "$@".
  void install(const std::string& name, const std::string& behaviour = "exit 0");
  std::vector<RecordedCall> calls(const std::string& name) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<SystemProgramsOverride> seam_;
};

// A fresh temporary directory, removed when the object ends.
class TempDirectory {
 public:
  TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates `directory` with both project-root marker files.
void make_project_root(const std::filesystem::path& directory);

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Changes the working directory for one scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory);
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  ~ScopedWorkingDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace vantrel::testing
