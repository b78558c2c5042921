// The thirteen permission catalogues: their sizes, default sets, and the
// file-system catalogue's scopes and sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "context/permissions/catalog.h"

namespace vantrel {
namespace {

using Strings = std::vector<std::string>;

// Expected shape of one catalogue: its numbers of permissions and sets and the size of its default
// set.
struct CatalogCase {
  const char* name;
  std::size_t permissions;
  std::size_t sets;
  std::size_t default_members;
  Strings default_set;  // checked exactly when not empty
};

// Thirteen entries, one per catalogue; core holds no permissions of its own, only a default set
// naming the other core catalogues' defaults.
const CatalogCase kCatalogs[] = {
    {"core",
     0,
     0,
     9,
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
      "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
    {"core:app", 30, 0, 8, {}},
    {"core:event", 8, 0, 4, {}},
    {"core:image", 10, 0, 5, {}},
    {"core:menu", 44, 0, 22, {}},
    {"core:path", 16, 0, 8, {}},
    {"core:resources", 2, 0, 1, {}},
    {"core:tray", 24, 0, 12, {}},
    {"core:webview", 36, 0, 4, {}},
    {"core:window", 156, 0, 28, {}},
    {"dialog", 10, 0, 3, {"allow-message", "allow-save", "allow-open"}},
    {"fs", 140, 151, 3, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
    {"http",
     10,
     0,
     5,
     {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body", "allow-fetch-cancel-body"}},
};

TEST(Catalogs, SizesAndDefaultSets) {
  PermissionCatalogs catalogs = build_permission_catalogs();
  // Fails when a catalogue is added or dropped without updating this table.
  ASSERT_EQ(catalogs.size(), std::size(kCatalogs));
  std::size_t permissions = 0;
  for (const CatalogCase& c : kCatalogs) {
    SCOPED_TRACE(c.name);
    const PluginPermissionCatalog& catalog = catalogs.at(c.name);
    EXPECT_EQ(catalog.permissions.size(), c.permissions);
    EXPECT_EQ(catalog.permission_sets.size(), c.sets);
    // No catalogue has a global scope schema, and every default set has the identifier default and
    // an empty description.
    EXPECT_FALSE(catalog.global_scope_schema);
    ASSERT_TRUE(catalog.default_set);
    EXPECT_EQ(catalog.default_set->identifier, "default");
    EXPECT_EQ(catalog.default_set->description, "");
    EXPECT_EQ(catalog.default_set->permissions.size(), c.default_members);
    if (!c.default_set.empty()) {
      EXPECT_EQ(catalog.default_set->permissions, c.default_set);
    }
    permissions += catalog.permissions.size();
    for (const auto& [id, permission] : catalog.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(permission.identifier, id);
      // Catalogue permissions carry only identifiers, commands and, for the scope ones, allow
      // scopes.
      EXPECT_FALSE(permission.description || permission.scope_deny || permission.platforms || permission.version);
      // Only the file-system scope permissions bring scope objects.
      EXPECT_EQ(permission.scope_allow.has_value(), id.rfind("scope-", 0) == 0);
    }
  }
  // 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156 + 10 + 140 + 10 = 486 across all catalogues.
  EXPECT_EQ(permissions, 486u);
}

// Outside the file-system catalogue, allow-X / deny-X come in pairs for the
// same single command X.
TEST(Catalogs, CommandPermissionsPairUp) {
  for (const auto& [name, catalog] : build_permission_catalogs()) {
    // fs is skipped because its permissions may name several commands and some name none.
    if (name == "fs") continue;
    for (const auto& [id, permission] : catalog.permissions) {
      SCOPED_TRACE(name + ":" + id);
      // The list to inspect follows the prefix: an allow- id reads its allowed commands, any other
      // id its denied ones.
      const Strings& commands = id.rfind("allow-", 0) == 0 ? permission.allowed_commands : permission.denied_commands;
      ASSERT_EQ(commands.size(), 1u);
      // One command in total, so an allow- entry denies nothing and a deny- entry allows nothing.
      EXPECT_EQ(permission.allowed_commands.size() + permission.denied_commands.size(), 1u);
      // Both the allow and the deny name derived from that command must exist, so neither half of
      // a pair can be missing.
      EXPECT_EQ(catalog.permissions.count(allow_permission_name(commands[0])), 1u);
      EXPECT_EQ(catalog.permissions.count(deny_permission_name(commands[0])), 1u);
    }
  }
}

TEST(FsCatalog, CommandPermissions) {
  const PluginPermissionCatalog fs = build_permission_catalogs().at("fs");
  int single_allow = 0, single_deny = 0;
  for (const auto& [id, permission] : fs.permissions) {
    // Only single-command entries count; allow-read-text-file-lines with two commands and
    // allow-write-file with three are left out.
    if (id.rfind("allow-", 0) == 0 && permission.allowed_commands.size() == 1) ++single_allow;
    if (id.rfind("deny-", 0) == 0 && permission.denied_commands.size() == 1) ++single_deny;
  }
  EXPECT_EQ(single_allow, 25);
  EXPECT_EQ(single_deny, 27);
  EXPECT_EQ(fs.permissions.at("allow-write-text-file").allowed_commands, Strings{"write_text_file"});
  EXPECT_FALSE(fs.permissions.at("allow-write-text-file").scope_allow);
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").allowed_commands,
            (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(fs.permissions.at("allow-write-file").allowed_commands.size(), 3u);
  // Both broad writer permissions must include write_text_file.
  for (const char* writer : {"write-all", "write-files"}) {
    const Strings& commands = fs.permissions.at(writer).allowed_commands;
    EXPECT_NE(std::find(commands.begin(), commands.end(), "write_text_file"), commands.end()) << writer;
  }
  // These entries exist with no commands at all; the two deny-webview-data ones are the members of
  // deny-default checked below.
  for (const char* empty : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
    const CatalogPermission& permission = fs.permissions.at(empty);
    EXPECT_TRUE(permission.allowed_commands.empty() && permission.denied_commands.empty()) << empty;
  }
}

TEST(FsCatalog, ScopePermissionsAndSets) {
  const PluginPermissionCatalog fs = build_permission_catalogs().at("fs");
  auto paths = [&](const char* id) {
    Strings out;
    // value() throws for a permission without scope objects and at() for an entry without a path,
    // and either throw fails the test.
    for (const nlohmann::json& entry : fs.permissions.at(id).scope_allow.value()) {
      out.push_back(entry.at("path").get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(paths("scope-home"), (Strings{"$HOME", "$HOME/*"}));
  EXPECT_EQ(paths("scope-home-recursive"), (Strings{"$HOME", "$HOME/**"}));
  EXPECT_EQ(paths("scope-home-index"), Strings{"$HOME"});
  EXPECT_EQ(paths("scope-applocaldata-index"), Strings{"$APPLOCALDATA"});
  EXPECT_EQ(paths("scope-app-index"), (Strings{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(paths("scope-app-recursive").size(), 10u);

  struct SetCase {
    const char* id;
    Strings members;
  };
  // Each set pairs a command permission such as read-all or write-all with a scope permission.
  const SetCase sets[] = {
      {"allow-home-meta", {"read-meta", "scope-home-index"}},
      {"allow-home-meta-recursive", {"read-meta", "scope-home-recursive"}},
      {"allow-download-read", {"read-all", "scope-download"}},
      {"allow-temp-read-recursive", {"read-all", "scope-temp-recursive"}},
      {"allow-app-write", {"write-all", "scope-app"}},
      {"allow-video-write-recursive", {"write-all", "scope-video-recursive"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const SetCase& c : sets) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(fs.permission_sets.at(c.id).identifier, c.id);
    EXPECT_EQ(fs.permission_sets.at(c.id).permissions, c.members);
  }
  // Every member of every set is a permission or set of this catalogue.
  for (const auto& [id, set] : fs.permission_sets) {
    for (const std::string& member : set.permissions) {
      // A sum of exactly 1 means each member resolves and no name is both a permission and a set.
      EXPECT_TRUE(fs.permissions.count(member) + fs.permission_sets.count(member) == 1) << id << " " << member;
    }
  }
}

}  // namespace
}  // namespace vantrel
