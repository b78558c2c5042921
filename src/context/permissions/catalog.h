#pragma once
// The permission catalogues of the framework's built-in command groups and of
// the dialog, file-system and HTTP extensions: which commands each named
// permission allows or denies, which scope objects it brings, and the named
// sets of permissions. Carried as data; the grant was resolved from them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel {

struct CatalogPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;  // never 0 when present
};

struct CatalogPermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers in their stored order: a permission or set of the same
  // catalogue, or a reference "<catalogue>:<identifier>" into another.
  std::vector<std::string> permissions;
};

struct PluginPermissionCatalog {
  std::optional<CatalogPermissionSet> default_set;
  std::map<std::string, CatalogPermission, std::less<>> permissions;
  std::map<std::string, CatalogPermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// By catalogue name: "core", "core:app" ... "core:window", "dialog", "fs", "http".
using PermissionCatalogs = std::map<std::string, PluginPermissionCatalog, std::less<>>;

PermissionCatalogs build_permission_catalogs();

// "allow-" / "deny-" followed by the command with "_" written "-".
std::string allow_permission_name(std::string_view command);
std::string deny_permission_name(std::string_view command);

// The extension name under which a catalogue's commands reach the bridge:
// the catalogue name without "core:".
std::string extension_of_catalog(std::string_view catalog);

}  // namespace vantrel
