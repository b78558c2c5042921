#pragma once
// The file-system extension's one command, "plugin:fs|write_text_file", and
// the replace-by-rename write under it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/core/result.h"
#include "platform/desktop/bridge.h"
#include "platform/scope/fs_scope.h"

namespace platform {

// Writes `content` to a new file in the same folder and renames it over
// `path`, so a failed write leaves the file that was there untouched. An
// existing file keeps its permissions. On failure:
// "failed to write bytes to file at path: {path} with error: {system error}".
Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> content);

class FsCommands {
 public:
  explicit FsCommands(std::shared_ptr<FsScope> scope);

  // False for a command the file-system extension does not have.
  bool handle(CommandCall& call);

 private:
  void write_text_file(CommandCall& call);
  std::shared_ptr<FsScope> scope_;
};

}  // namespace platform
