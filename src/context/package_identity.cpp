/*
 * Builds the program's fixed package description from built-in constants, parsing the built-in
 * version text and throwing std::logic_error when it does not parse as a semantic version.
 */
#include "context/package_identity.h"

#include <stdexcept>

#include "context/built_in_config.h"

namespace vantrel {

PackageIdentity package_identity() {
  std::optional<SemanticVersion> version = parse_semantic_version(kVersion);
  if (!version) throw std::logic_error("built-in version is not a semantic version");
  return PackageIdentity{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = "Lena Vogt",
      .description = "Desktop Control Center for the Vantrel Workstation",
      .package_name = "vantrel-workstation-desktop",
  };
}

}  // namespace vantrel
