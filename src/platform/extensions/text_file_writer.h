#pragma once
// The file-system extension's one command, "plugin:fs|write_text_file", and
// the write under it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/core/async_runtime.h"
#include "platform/core/post_to_main.h"
#include "platform/core/result.h"
#include "platform/desktop/bridge.h"
#include "platform/scope/fs_scope.h"

namespace platform {

// Writes `content` to `path`. An ordinary file with one name, or a new one,
// is replaced: the text goes to a new file in the same folder, which is
// renamed over `path`, so a failed write leaves the file that was there
// untouched and an existing file keeps its permissions. Anything else (a
// FIFO, a device, a file with further hard links) is opened and written in
// place, as any program would, so a device's own failure is reported and
// every name of a file sees the new text. On failure:
// "failed to write bytes to file at path: {path} with error: {system error}".
Result<void> write_file_contents(const std::string& path, std::span<const std::uint8_t> content);

class FsCommands {
 public:
  // The checks and the write run on `runtime`; the answer comes back
  // through `post`. Writes with the same "path" header run in the order
  // they were called.
  FsCommands(std::shared_ptr<FsScope> scope, std::shared_ptr<AsyncRuntime> runtime, PostToMain post);

  // False for a command the file-system extension does not have.
  bool handle(CommandCall& call);

 private:
  void write_text_file(CommandCall& call);
  std::shared_ptr<FsScope> scope_;
  std::shared_ptr<AsyncRuntime> runtime_;
  PostToMain post_;
};

}  // namespace platform
