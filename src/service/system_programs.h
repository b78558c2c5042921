#pragma once
// The one place that says which external programs the application starts.
// The shipped program always uses the fixed system paths; only tests point
// the seam elsewhere, at small fake programs.

#include <string>

namespace vantrel {

struct SystemPrograms {
  std::string pkexec = "/usr/bin/pkexec";
  std::string systemctl = "/usr/bin/systemctl";
  std::string xdg_open = "/usr/bin/xdg-open";
  std::string service_helper = "/usr/local/libexec/vantrel-service-helper";
};

const SystemPrograms& system_programs();

// For tests: uses `replacement` while the object lives.
class SystemProgramsOverride {
 public:
  explicit SystemProgramsOverride(SystemPrograms replacement);
  SystemProgramsOverride(const SystemProgramsOverride&) = delete;
  SystemProgramsOverride& operator=(const SystemProgramsOverride&) = delete;
  ~SystemProgramsOverride();

 private:
  SystemPrograms previous_;
};

}  // namespace vantrel
