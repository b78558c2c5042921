#pragma once
// The file-system extension's one command, "plugin:fs|write_text_file", and
// the write under it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/bridge/bridge.h"
#include "platform/core/async_runtime.h"
#include "platform/core/post_to_main.h"
#include "platform/core/result.h"
#include "platform/scope/fs_scope.h"

namespace platform {

// Writes `content` to `path`, the path as the scope tested it (links
// resolved). Its folder is opened from the root one component at a time and
// the file itself is opened, all without following a link, so the write
// reaches the tested path or fails. A new file is created there (a file it
// could not finish is removed). An ordinary file with one name, not mounted
// on its name, is replaced when the replacement carries everything it had: a
// new file in the same folder with the old one's owner, group, mode and
// extended attributes (its ACL among them, and no ACL the folder would give
// it), each read back, renamed over it once written, so a failed write
// leaves the old text. Anything else is written in place (a file whose
// replacement could not carry it all, a bind-mounted file, a FIFO, a device,
// a file with further hard links), so a device's own failure is reported and
// every name of a file sees the new text. A regular file written in place
// gets room for the new text before any old byte changes, so a full disk or
// a size limit leaves the old text whole. A FIFO or device that takes no
// bytes for 400 ms, or has not taken them all after 3 s, is given up. On failure:
// "failed to write bytes to file at path: {path} with error: {system error}".
Result<void> write_file_contents(const std::string& path, std::span<const std::uint8_t> content);

class FsCommands {
 public:
  // Writes accepted and not yet done; beyond either bound a write is refused
  // at once (one write alone is taken whatever its size).
  static constexpr std::size_t kMaxPendingWrites = 64;
  static constexpr std::size_t kMaxPendingBytes = std::size_t{64} << 20;

  // The checks and the write run on `runtime`; the answer comes back
  // through `post`. Writes with the same "path" header run in the order
  // they were called.
  FsCommands(std::shared_ptr<FsScope> scope, std::shared_ptr<AsyncRuntime> runtime, PostToMain post);

  // False for a command the file-system extension does not have.
  bool handle(CommandCall& call);

 private:
  struct Pending;
  class Ticket;
  std::optional<Ticket> admit(std::size_t bytes);
  void write_text_file(CommandCall& call);
  std::shared_ptr<FsScope> scope_;
  std::shared_ptr<AsyncRuntime> runtime_;
  PostToMain post_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace platform
