/*
 * Resolves path-scope variables, of which only "HOME" has a directory. It is taken from the
 * environment when set and not empty, else from the current user's password-database entry.
 */
#include "platform/scope/path_variables.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

std::optional<std::string> choose_home_directory(std::optional<std::string_view> env_home,
                                                 std::optional<std::string_view> passwd_home) {
  if (env_home && !env_home->empty()) return std::string(*env_home);
  if (passwd_home && !passwd_home->empty()) return std::string(*passwd_home);
  return std::nullopt;
}

namespace {

std::optional<std::string> passwd_home_directory() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // getpwuid_r reports ERANGE while the buffer is too small. The buffer starts at the suggested
  // size, or 16384 when sysconf gives none, and doubles until the entry fits, giving up once it
  // has passed 1 MiB.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  // found stays null when the user has no entry or the lookup failed otherwise.
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::string> user_home_directory() {
  const char* env = std::getenv("HOME");
  std::optional<std::string_view> env_home;
  if (env != nullptr) env_home = env;
  // The password database is read even when HOME is set, since both sources are evaluated before
  // choose_home_directory picks one.
  return choose_home_directory(env_home, passwd_home_directory());
}

std::optional<std::string> resolve_path_variable(std::string_view name) {
  if (name == "HOME") return user_home_directory();
  return std::nullopt;
}

}  // namespace platform
