#pragma once
// The program's configuration, fixed at build time. Nothing here is read from
// a file or the environment.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/asset_server.h"
#include "platform/bridge/window_spec.h"
#include "platform/url/url.h"

namespace vantrel {

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecuritySection {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  // Directives the asset server must leave as written; empty: it may change all.
  std::vector<std::string> csp_unmodified_directives;
  AssetProtocolConfig asset_protocol;
  bool freeze_prototype = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> capabilities;

  // What the asset server needs of this section.
  platform::AssetServerPolicy asset_server_policy() const;
};

// Build-time data for the page's tool chain; the program never loads its page
// from the development server.
struct BuildSection {
  platform::Url dev_url;
  std::string frontend_dist;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
  std::vector<std::string> additional_watch_folders;
  bool remove_unused_commands = false;
};

// Packaging metadata; no installer settings of its own for any system.
struct PackagingSection {
  std::vector<std::string> icons;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> license_file;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::vector<std::string> resources;
  std::vector<std::string> external_binaries;
  std::vector<std::string> file_associations;
};

struct AppSwitches {
  bool macos_private_api = false;
  bool global_api_object = false;       // framework interface published on the page's window
  bool app_id_from_identifier = false;  // window-system application id
};

struct BuiltInConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::vector<platform::WindowSpec> windows;  // exactly one: "main"
  SecuritySection security;
  std::optional<std::string> tray_icon;  // none: the tray is built in code
  AppSwitches app;
  BuildSection build;
  PackagingSection packaging;
  std::map<std::string, nlohmann::json> extension_settings;  // empty

  const platform::WindowSpec& main_window() const { return windows.front(); }
};

inline constexpr std::string_view kProductName = "Vantrel Workstation";
inline constexpr std::string_view kVersion = "1.0.10";
inline constexpr std::string_view kIdentifier = "vantrel.workstation";
inline constexpr std::string_view kMainWindowLabel = "main";

// The sections, each built on its own; build_app_context assembles them.
platform::WindowSpec main_window_spec();
SecuritySection security_section();
BuildSection build_section();  // throws std::logic_error if its URL does not parse
PackagingSection packaging_section();

}  // namespace vantrel
