// The "path" header of the text-file writer, decoded and tested against the
// home scope. An admitted path must be valid UTF-8, free of "..", and, when
// admitted by "$HOME/**" alone, below the home folder with no hidden part.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/utf8.h"
#include "platform/scope/fs_scope.h"
#include "platform/scope/path_header.h"

namespace {

// A home that does not exist, so the tests stat nothing the fuzzer could
// create or change.
constexpr std::string_view kHome = "/nonexistent-fuzz-home";

bool below_home_unhidden(std::string_view path) {
  platform::PathComponents parts = platform::split_path(path);
  if (!parts.absolute || parts.components.empty() || parts.components[0] != kHome.substr(1)) return false;
  for (std::size_t i = 1; i < parts.components.size(); ++i) {
    if (parts.components[i].front() == '.') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);

  platform::Result<std::string> path = platform::path_from_header(header);
  if (path) {
    if (!platform::is_well_formed_utf8(*path)) std::abort();
    for (const std::string& part : platform::split_path(*path).components) {
      if (part == "..") std::abort();
    }
  }

  static const platform::FsScope scope([](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string(kHome);
    return std::nullopt;
  });
  static const std::vector<nlohmann::json> allow = {{{"path", "$HOME/**"}}};
  platform::Result<std::string> admitted = scope.check_write_path(header, allow, {});
  if (admitted && !below_home_unhidden(*admitted)) std::abort();
  if (admitted && !path) std::abort();
  return 0;
}
