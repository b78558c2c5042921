/*
 * Provides test support: temporary folders made with mkdtemp and canonicalized, shell scripts
 * named pkexec, systemctl and xdg-open in such a folder, and scoped changes to environment
 * variables and the working directory. FakePrograms points a SystemProgramsOverride at its folder
 * for its lifetime. install writes a script that appends a NUL-separated record of each call to
 * name.log before running the chosen behaviour, and calls parses that log back into RecordedCall
 * values. Destructors undo what the constructors set up and ignore errors.
 */
#include "fake_programs.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantrel::testing {
namespace fs = std::filesystem;

namespace {

fs::path log_of(const fs::path& folder, const std::string& name) { return folder / (name + ".log"); }

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Checking the stream after writing turns a failed open or write into an exception, instead of
  // silently leaving a script or marker file empty or missing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TempDirectory::TempDirectory() {
  std::string pattern = (fs::temp_directory_path() / "vantrel-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then names the created folder; canonical
  // resolves links in the temp path so it matches resolved paths such as pwd -P output.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ignored);
}

FakePrograms::FakePrograms() {
  std::string pattern = (fs::temp_directory_path() / "vantrel-fakes-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = fs::canonical(pattern);
  SystemPrograms programs;
  programs.pkexec = (folder_ / "pkexec").string();
  programs.systemctl = (folder_ / "systemctl").string();
  programs.xdg_open = (folder_ / "xdg-open").string();
  // The paths point at files that exist only after install, so a name that was never installed is
  // a missing program.
  seam_.emplace(programs);
}

FakePrograms::~FakePrograms() {
  // The override is dropped before the folder is deleted, so the program paths are restored first.
  seam_.reset();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void FakePrograms::install(const std::string& name, const std::string& behaviour) {
  // One record per call: "call", the physical working directory, the number
  // of arguments and the arguments, each ended by a NUL byte.
  const fs::path program = folder_ / name;
  // The log path sits inside single quotes in the script. The NUL separators keep arguments with
  // spaces, newlines or no characters intact, and pwd -P records the resolved working directory.
  write_file(program,
             "#!/bin/sh\n"
             "{ printf 'call\\0%s\\0%s\\0' \"$(pwd -P)\" \"$#\"; "
             "for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> '" +
                 log_of(folder_, name).string() + "'\n" + behaviour + "\n");
  // owner_all gives the owner read, write and execute, so the script can be run.
  fs::permissions(program, fs::perms::owner_all);
}

std::vector<RecordedCall> FakePrograms::calls(const std::string& name) const {
  std::ifstream in(log_of(folder_, name), std::ios::binary);
  std::vector<std::string> fields;
  // Splitting on NUL gives a flat field list; a log that does not exist gives no fields and so no
  // calls.
  for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);

  std::vector<RecordedCall> calls;
  // Example: the fields call, /d, 2, a, b give one call in /d with arguments a and b, leaving at
  // at 5; a trailing record of fewer than three fields is ignored.
  for (std::size_t at = 0; at + 3 <= fields.size();) {
    if (fields[at] != "call") throw std::runtime_error("garbled log of fake " + name);
    RecordedCall call{fields[at + 1], {}};
    // stoul throws if the count field is not a number.
    const std::size_t count = std::stoul(fields[at + 2]);
    at += 3;
    for (std::size_t i = 0; i < count && at < fields.size(); ++i) call.arguments.push_back(fields[at++]);
    calls.push_back(std::move(call));
  }
  return calls;
}

void make_project_root(const fs::path& directory) {
  fs::create_directories(directory / "config");
  fs::create_directories(directory / "src");
  write_file(directory / "config/settings.toml", "");
  write_file(directory / "src/main.py", "");
}

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value, or its absence, is kept so the destructor can restore exactly that state.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// previous_ is captured in the initializer list, before the working directory changes.
ScopedWorkingDirectory::ScopedWorkingDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  // Restore errors are ignored so the destructor never throws.
  fs::current_path(previous_, ignored);
}

}  // namespace vantrel::testing
