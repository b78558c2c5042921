/*
 * Builds the permission catalogues as in-memory data. For a command group, helpers add one
 * allow-permission and one deny-permission per command, keyed by identifier, plus a default set
 * listing the allow-permissions of chosen commands. The file-system catalogue also adds broader
 * allow-permissions that bundle several commands, scope permissions that carry only path patterns,
 * and, per directory, six sets that pair a bundle with a scope. build_permission_catalogs collects
 * every catalogue under the name that references use as their prefix. Naming replaces underscores
 * with dashes, so identifiers come out as "allow-set-title", not "allow-set_title".
 */
#include "context/permissions/catalog.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace vantrel {
namespace {

using Names = std::initializer_list<std::string_view>;

// Copies the views into owned strings, keeping their order.
std::vector<std::string> to_strings(Names names) { return {names.begin(), names.end()}; }

// Replaces every underscore with a dash and leaves all other characters unchanged, e.g.
// "remove_at" becomes "remove-at".
std::string dashed(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Sets built here always have an empty description, and their members keep the given order.
CatalogPermissionSet make_set(std::string identifier, std::vector<std::string> members) {
  return CatalogPermissionSet{std::move(identifier), "", std::move(members)};
}

// emplace does nothing when the identifier is already a key, so the first permission added under a
// name is kept and later ones are dropped. The key is copied out first because the permission
// itself is moved into the map.
void add(PluginPermissionCatalog& catalog, CatalogPermission permission) {
  std::string key = permission.identifier;
  catalog.permissions.emplace(std::move(key), std::move(permission));
}

// The permission allows exactly the listed commands and has no denied commands or scope. An empty
// list gives a permission that allows nothing.
void add_allow(PluginPermissionCatalog& catalog, std::string identifier, Names commands) {
  CatalogPermission permission;
  permission.identifier = std::move(identifier);
  permission.allowed_commands = to_strings(commands);
  add(catalog, std::move(permission));
}

// The deny-permission always names exactly one command.
void add_deny(PluginPermissionCatalog& catalog, std::string_view command) {
  CatalogPermission permission;
  permission.identifier = deny_permission_name(command);
  permission.denied_commands = {std::string(command)};
  add(catalog, std::move(permission));
}

// E.g. "set_title" yields "allow-set-title", which allows set_title, and "deny-set-title", which
// denies it.
void add_command(PluginPermissionCatalog& catalog, std::string_view command) {
  add_allow(catalog, allow_permission_name(command), {command});
  add_deny(catalog, command);
}

// The common shape: an allow- and a deny-permission per command, and a
// default set of the allow-permissions of the first group, in their order.
PluginPermissionCatalog command_catalog(Names default_commands, Names other_commands = {}) {
  // Commands in other_commands get both permissions but stay out of the default set, so they are
  // reached only by naming them. E.g. dialog_catalog puts allow-message, allow-save and allow-open
  // in "default", but not allow-ask or allow-confirm.
  PluginPermissionCatalog catalog;
  std::vector<std::string> members;
  for (std::string_view command : default_commands) {
    add_command(catalog, command);
    members.push_back(allow_permission_name(command));
  }
  for (std::string_view command : other_commands) add_command(catalog, command);
  catalog.default_set = make_set("default", std::move(members));
  return catalog;
}

// ---- the framework's own command groups ------------------------------------

constexpr std::string_view kCoreParts[] = {"path",  "event",     "window", "webview", "app",
                                           "image", "resources", "menu",   "tray"};

// This catalogue has no permissions of its own. Its default set only refers to the default sets of
// the other core catalogues.
PluginPermissionCatalog core_catalog() {
  PluginPermissionCatalog catalog;
  std::vector<std::string> members;
  // E.g. "core:window:default": at resolution the text after the last ":" is the identifier and
  // "core:window" is the catalogue, which build_permission_catalogs registers under exactly that
  // name.
  for (std::string_view part : kCoreParts) members.push_back("core:" + std::string(part) + ":default");
  catalog.default_set = make_set("default", std::move(members));
  return catalog;
}

// The first list (queries and listener registration) is in the default set. Showing, hiding,
// theming and data-store removal must be granted by name.
PluginPermissionCatalog app_catalog() {
  return command_catalog({"version", "name", "identifier", "framework_version", "bundle_type",
                          "supports_multiple_windows", "register_listener", "remove_listener"},
                         {"app_show", "app_hide", "default_window_icon", "set_app_theme", "set_dock_visibility",
                          "fetch_data_store_identifiers", "remove_data_store"});
}

PluginPermissionCatalog event_catalog() {
  Names commands = {"listen", "unlisten", "emit", "emit_to"};
  return command_catalog(commands);
}

PluginPermissionCatalog image_catalog() {
  Names commands = {"new", "from_bytes", "from_path", "rgba", "size"};
  return command_catalog(commands);
}

PluginPermissionCatalog menu_catalog() {
  Names commands = {"new",
                    "append",
                    "prepend",
                    "insert",
                    "remove",
                    "remove_at",
                    "items",
                    "get",
                    "popup",
                    "create_default",
                    "set_as_app_menu",
                    "set_as_window_menu",
                    "set_as_windows_menu_for_nsapp",
                    "set_as_help_menu_for_nsapp",
                    "text",
                    "set_text",
                    "is_enabled",
                    "set_enabled",
                    "set_accelerator",
                    "is_checked",
                    "set_checked",
                    "set_icon"};
  return command_catalog(commands);
}

PluginPermissionCatalog path_catalog() {
  Names commands = {"resolve_directory", "resolve", "normalize", "join",
                    "dirname",           "extname", "basename",  "is_absolute"};
  return command_catalog(commands);
}

// Its only command, close, is in the default set.
PluginPermissionCatalog resources_catalog() { return command_catalog({"close"}); }

PluginPermissionCatalog tray_catalog() {
  Names commands = {"new",
                    "get_by_id",
                    "remove_by_id",
                    "set_icon",
                    "set_menu",
                    "set_tooltip",
                    "set_title",
                    "set_visible",
                    "set_temp_dir_path",
                    "set_icon_as_template",
                    "set_icon_with_as_template",
                    "set_show_menu_on_left_click"};
  return command_catalog(commands);
}

// Only the four query commands are in the default set; creating, changing, reparenting, clearing
// and printing web views must be named.
PluginPermissionCatalog webview_catalog() {
  return command_catalog(
      {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
      {"create_webview", "create_webview_window", "webview_close", "webview_show", "webview_hide", "set_webview_size",
       "set_webview_position", "set_webview_focus", "set_webview_zoom", "set_webview_background_color",
       "set_webview_auto_resize", "reparent", "clear_all_browsing_data", "print"});
}

PluginPermissionCatalog window_catalog() {
  // Queries and the internal maximize toggle are in the default set; nothing
  // that moves, resizes, shows, hides or closes a window is.
  Names queries = {"get_all_windows",    "scale_factor",
                   "inner_position",     "outer_position",
                   "inner_size",         "outer_size",
                   "is_fullscreen",      "is_minimized",
                   "is_maximized",       "is_focused",
                   "is_decorated",       "is_resizable",
                   "is_maximizable",     "is_minimizable",
                   "is_closable",        "is_visible",
                   "is_enabled",         "title",
                   "current_monitor",    "primary_monitor",
                   "monitor_from_point", "available_monitors",
                   "cursor_position",    "theme",
                   "is_always_on_top",   "activity_name",
                   "scene_identifier",   "internal_toggle_maximize"};
  Names changes = {"create",
                   "center",
                   "request_user_attention",
                   "set_resizable",
                   "set_maximizable",
                   "set_minimizable",
                   "set_closable",
                   "set_title",
                   "maximize",
                   "unmaximize",
                   "toggle_maximize",
                   "minimize",
                   "unminimize",
                   "show",
                   "hide",
                   "close",
                   "destroy",
                   "set_decorations",
                   "set_shadow",
                   "set_effects",
                   "set_always_on_top",
                   "set_always_on_bottom",
                   "set_visible_on_all_workspaces",
                   "set_content_protected",
                   "set_size",
                   "set_min_size",
                   "set_max_size",
                   "set_size_constraints",
                   "set_position",
                   "set_fullscreen",
                   "set_simple_fullscreen",
                   "set_focus",
                   "set_focusable",
                   "set_enabled",
                   "set_icon",
                   "set_skip_taskbar",
                   "set_cursor_grab",
                   "set_cursor_visible",
                   "set_cursor_icon",
                   "set_cursor_position",
                   "set_ignore_cursor_events",
                   "start_dragging",
                   "start_resize_dragging",
                   "set_progress_bar",
                   "set_badge_count",
                   "set_badge_label",
                   "set_overlay_icon",
                   "set_title_bar_style",
                   "set_theme",
                   "set_background_color"};
  // Every query becomes a member of the default set; every change command gets only its allow- and
  // deny-permission.
  return command_catalog(queries, changes);
}

// ---- the extensions ---------------------------------------------------------

PluginPermissionCatalog dialog_catalog() { return command_catalog({"message", "save", "open"}, {"ask", "confirm"}); }

// All five fetch commands are in the default set.
PluginPermissionCatalog http_catalog() {
  Names commands = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
  return command_catalog(commands);
}

// A directory name and the path variables its scope permissions cover. An empty list means a
// single variable derived from the name.
struct ScopedDirectory {
  std::string_view name;
  std::vector<std::string_view> variables;
};

std::vector<ScopedDirectory> fs_directories() {
  // "app" covers five variables, so each of its three scopes holds five or ten entries instead of
  // one or two.
  std::vector<ScopedDirectory> out = {{"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}};
  for (std::string_view name :
       {"appcache", "appconfig", "appdata",  "applocaldata", "applog",  "audio", "cache",    "config",
        "data",     "desktop",   "document", "download",     "exe",     "font",  "home",     "localdata",
        "log",      "picture",   "public",   "resource",     "runtime", "temp",  "template", "video"}) {
    out.push_back({name, {}});
  }
  return out;
}

// "$" followed by the name with ASCII lower-case letters upper-cased and every other character
// kept, e.g. "localdata" becomes "$LOCALDATA".
std::string variable_of(std::string_view directory) {
  std::string out = "$";
  for (char c : directory) out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  return out;
}

void add_scope(PluginPermissionCatalog& catalog, std::string identifier, const std::vector<std::string>& variables,
               std::string_view suffix) {
  CatalogPermission permission;
  permission.identifier = std::move(identifier);
  std::vector<nlohmann::json> entries;
  for (const std::string& variable : variables) {
    entries.push_back({{"path", variable}});
    if (!suffix.empty()) entries.push_back({{"path", variable + std::string(suffix)}});
  }
  permission.scope_allow = std::move(entries);
  add(catalog, std::move(permission));
}

PluginPermissionCatalog fs_catalog() {
  PluginPermissionCatalog catalog;

  // Every command has a deny-permission; the allow-permissions of the line
  // reader and of the file writer also allow the commands they go on with.
  Names commands = {"copy_file",
                    "create",
                    "exists",
                    "fstat",
                    "fsync",
                    "ftruncate",
                    "lstat",
                    "mkdir",
                    "open",
                    "read",
                    "read_dir",
                    "read_file",
                    "read_text_file",
                    "read_text_file_lines",
                    "read_text_file_lines_next",
                    "remove",
                    "rename",
                    "seek",
                    "size",
                    "stat",
                    "chmod",
                    "truncate",
                    "unwatch",
                    "watch",
                    "write",
                    "write_file",
                    "write_text_file"};
  for (std::string_view command : commands) {
    // The line-reader permission also allows the follow-up call that fetches the next lines.
    if (command == "read_text_file_lines") {
      add_allow(catalog, "allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"});
    } else if (command == "write_file") {
      // Writing a file also needs the file open and write commands, so this allow-permission
      // includes them.
      add_allow(catalog, "allow-write-file", {"write_file", "open", "write"});
    } else {
      add_allow(catalog, allow_permission_name(command), {command});
    }
    // Each command's deny-permission names only that command, including for the two combined cases
    // above.
    add_deny(catalog, command);
  }

  // These bundles have no deny counterparts. They serve as the command half of the per-directory
  // sets built below.
  add_allow(catalog, "read-files",
            {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
             "stat", "lstat", "fstat", "exists"});
  add_allow(catalog, "read-dirs", {"read_dir", "exists", "stat", "lstat", "fstat"});
  add_allow(catalog, "read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"});
  add_allow(catalog, "read-all",
            {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
             "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "size", "watch", "unwatch"});
  add_allow(catalog, "write-files",
            {"create", "copy_file", "open", "write", "write_file", "write_text_file", "seek", "fsync", "ftruncate",
             "truncate", "rename", "remove", "stat", "lstat", "fstat", "exists"});
  add_allow(catalog, "write-all",
            {"mkdir", "create", "copy_file", "open", "write", "write_file", "write_text_file", "seek", "fsync",
             "ftruncate", "truncate", "rename", "remove", "chmod", "stat", "lstat", "fstat", "exists"});
  add_allow(catalog, "create-app-specific-dirs", {"mkdir"});
  add_allow(catalog, "read-app-specific-dirs-recursive",
            {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists",
             "watch", "unwatch"});
  // These three permissions allow nothing and carry no scope. The deny-default set below has the
  // first two as members.
  for (const char* identifier : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
    add_allow(catalog, identifier, {});
  }

  // Three scopes and six sets per directory.
  for (const ScopedDirectory& directory : fs_directories()) {
    std::vector<std::string> variables(directory.variables.begin(), directory.variables.end());
    // E.g. "home" has no listed variables and gets "$HOME".
    if (variables.empty()) variables.push_back(variable_of(directory.name));
    std::string scope = "scope-" + std::string(directory.name);
    add_scope(catalog, scope, variables, "/*");
    add_scope(catalog, scope + "-recursive", variables, "/**");
    add_scope(catalog, scope + "-index", variables, "");

    std::string allow = "allow-" + std::string(directory.name);
    // Each set pairs a command bundle with a scope, e.g. allow-home-read = read-all + scope-home.
    // The bare member names resolve within this same catalogue.
    const std::pair<std::string, std::vector<std::string>> sets[] = {
        {allow + "-meta", {"read-meta", scope + "-index"}},
        {allow + "-meta-recursive", {"read-meta", scope + "-recursive"}},
        {allow + "-read", {"read-all", scope}},
        {allow + "-read-recursive", {"read-all", scope + "-recursive"}},
        {allow + "-write", {"write-all", scope}},
        {allow + "-write-recursive", {"write-all", scope + "-recursive"}},
    };
    for (const auto& [identifier, members] : sets) {
      // The 25 directory names are distinct, so each loop pass adds six new sets, 150 in all.
      catalog.permission_sets.emplace(identifier, make_set(identifier, members));
    }
  }
  // Groups the two empty webview-data permissions so the default set can include them through one
  // name.
  catalog.permission_sets.emplace("deny-default",
                                  make_set("deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}));

  // Expands to mkdir, the recursive read commands, and the two empty permissions. None of these
  // carries a scope, so any path limit must come from elsewhere.
  catalog.default_set =
      make_set("default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return catalog;
}

}  // namespace

// E.g. "fetch_cancel" gives "allow-fetch-cancel" and "deny-fetch-cancel".
std::string allow_permission_name(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission_name(std::string_view command) { return "deny-" + dashed(command); }

// Only a leading "core:" is removed: "core:window" becomes "window" and "fs" stays "fs". "core"
// also stays "core", since it is shorter than the prefix and does not match it.
std::string extension_of_catalog(std::string_view catalog) {
  constexpr std::string_view kCore = "core:";
  if (catalog.substr(0, kCore.size()) == kCore) catalog.remove_prefix(kCore.size());
  return std::string(catalog);
}

// Thirteen catalogues. The names here are the first part of references such as
// "core:window:default" and "fs:allow-write-text-file".
PermissionCatalogs build_permission_catalogs() {
  PermissionCatalogs catalogs;
  catalogs.emplace("core", core_catalog());
  catalogs.emplace("core:app", app_catalog());
  catalogs.emplace("core:event", event_catalog());
  catalogs.emplace("core:image", image_catalog());
  catalogs.emplace("core:menu", menu_catalog());
  catalogs.emplace("core:path", path_catalog());
  catalogs.emplace("core:resources", resources_catalog());
  catalogs.emplace("core:tray", tray_catalog());
  catalogs.emplace("core:webview", webview_catalog());
  catalogs.emplace("core:window", window_catalog());
  catalogs.emplace("dialog", dialog_catalog());
  catalogs.emplace("fs", fs_catalog());
  catalogs.emplace("http", http_catalog());
  return catalogs;
}

}  // namespace vantrel
