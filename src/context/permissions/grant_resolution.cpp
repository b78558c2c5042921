/*
 * Turns permission references into command grants. expand walks a reference through nested sets
 * into a flat list of permissions, each tagged with its catalogue. resolve_grant then grants each
 * allowed command, under its full bridge name, to the local page of one window, and records denied
 * commands the same way. A scope attached to a reference is stored once per allowed command under
 * a new number.
 */
#include "context/permissions/grant_resolution.h"

#include <utility>

namespace vantrel {
namespace {

// permission points into the catalogues map, so it stays valid only while that map lives. catalog
// is kept to build full command names.
struct Expanded {
  std::string catalog;
  const CatalogPermission* permission;
};

constexpr int kMaxNesting = 8;  // sets of sets; deeper means a cycle in the data

platform::Result<void> expand(const PermissionCatalogs& catalogs, std::string_view reference, std::string_view within,
                              int depth, std::vector<Expanded>& out) {
  // "core:path:default": the identifier follows the last ":"; a bare
  // identifier inside a set refers to the set's own catalogue.
  std::size_t colon = reference.rfind(':');
  // E.g. "core:path:default" gives catalogue "core:path" and identifier "default". A bare
  // "read-all" inside an fs set gives catalogue "fs". Top-level calls pass an empty within, so a
  // bare top-level reference looks up catalogue "" and fails as unknown.
  std::string_view catalog_name = colon == std::string_view::npos ? within : reference.substr(0, colon);
  std::string_view identifier = colon == std::string_view::npos ? reference : reference.substr(colon + 1);
  std::string full = std::string(catalog_name) + ":" + std::string(identifier);

  auto catalog = catalogs.find(catalog_name);
  if (catalog == catalogs.end()) return platform::fail("unknown permission " + full);
  // Nesting is measured in set levels: a set reached at depth 9 fails, even when the data has no
  // cycle.
  if (depth > kMaxNesting) return platform::fail("permission sets nest too deeply at " + full);

  const CatalogPermissionSet* set = nullptr;
  // "default" means the catalogue's default set when it has one. A named set also takes precedence
  // over a permission with the same identifier.
  if (identifier == "default" && catalog->second.default_set) {
    set = &*catalog->second.default_set;
  } else if (auto found = catalog->second.permission_sets.find(identifier);
             found != catalog->second.permission_sets.end()) {
    set = &found->second;
  }
  if (set != nullptr) {
    for (const std::string& member : set->permissions) {
      // The first failing member stops the walk. The caller discards whatever had already been
      // collected in out.
      platform::Result<void> done = expand(catalogs, member, catalog_name, depth + 1, out);
      if (!done) return done;
    }
    return {};
  }
  auto permission = catalog->second.permissions.find(identifier);
  if (permission == catalog->second.permissions.end()) return platform::fail("unknown permission " + full);
  // Duplicates are kept, so a permission reached through two sets is pushed twice and grants its
  // commands twice.
  out.push_back({std::string(catalog_name), &permission->second});
  return {};
}

// E.g. ("core:window", "set_title") gives "plugin:window|set_title", and ("fs", "read_file") gives
// "plugin:fs|read_file".
std::string full_command_name(std::string_view catalog, std::string_view command) {
  return "plugin:" + extension_of_catalog(catalog) + "|" + std::string(command);
}

GrantScope allowing(const char* key, const char* value) {
  GrantScope scope;
  scope.allow.push_back(nlohmann::json::object({{key, value}}));
  return scope;
}

}  // namespace

platform::Result<ResolvedGrant> resolve_grant(const PermissionCatalogs& catalogs,
                                              const std::vector<GrantReference>& references,
                                              std::string_view window_label) {
  ResolvedGrant grant;
  // Numbers run across all references. For the main window, write_text_file gets scope 1 and the
  // five http fetch commands get 2 to 6.
  std::uint64_t next_scope = 1;
  for (const GrantReference& reference : references) {
    std::vector<Expanded> expanded;
    platform::Result<void> done = expand(catalogs, reference.reference, "", 0, expanded);
    if (!done) return platform::fail(done.error());

    for (const Expanded& item : expanded) {
      for (const std::string& command : item.permission->allowed_commands) {
        // Local origin only; the window label itself is the single window pattern, and there are
        // no web-view patterns.
        CommandGrant entry{GrantOrigin::local(), {std::string(window_label)}, {}, std::nullopt};
        // Each command gets a scope of its own, also where the contents are equal.
        if (reference.scope) {
          entry.scope = next_scope;
          grant.scopes.emplace(next_scope++, *reference.scope);
        }
        // Several references granting the same command add several grants under one name, each
        // with its own scope number.
        grant.allowed[full_command_name(item.catalog, command)].push_back(std::move(entry));
      }
      for (const std::string& command : item.permission->denied_commands) {
        grant.denied[full_command_name(item.catalog, command)].push_back(
            CommandGrant{GrantOrigin::local(), {std::string(window_label)}, {}, std::nullopt});
      }
    }
  }
  return grant;
}

std::vector<GrantReference> main_window_grant_references() {
  return {
      {"core:default", std::nullopt},
      {"dialog:allow-open", std::nullopt},
      {"dialog:allow-save", std::nullopt},
      {"fs:allow-write-text-file", allowing("path", "$HOME/**")},
      {"http:default", allowing("url", "http://127.0.0.1:*/*")},
  };
}

}  // namespace vantrel
