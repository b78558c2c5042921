#pragma once

#include <string>

#include "context/semantic_version.h"

namespace vantrel {

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Throws std::logic_error if the built-in version text is not a semantic version.
PackageIdentity package_identity();

}  // namespace vantrel
