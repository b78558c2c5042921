#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/desktop/call_args.h"

namespace platform {

namespace {

Error write_failure(const std::string& path, int error) {
  return fail("failed to write bytes to file at path: " + path + " with error: " + std::strerror(error));
}

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint64_t value = generator(), i = 0; i < 12; ++i, value >>= 4) out.push_back(kDigits[value & 0xF]);
  return out;
}

// Closes and, unless kept, removes the temporary file.
struct TemporaryFile {
  int fd = -1;
  std::string path;
  bool keep = false;
  ~TemporaryFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// Options that would make the write mean something else than "replace the
// file with this text" are refused rather than silently ignored.
Result<void> check_write_options(const std::string* header) {
  if (header == nullptr || header->empty()) return {};
  const auto parsed = parse_page_json(*header);
  if (!parsed || !parsed->is_object()) return fail("invalid options for write_text_file: " + *header);
  const nlohmann::json& options = *parsed;
  auto set = [&](const char* key) {
    const auto found = options.find(key);
    return found != options.end() && !found->is_null() && *found != false;
  };
  if (set("baseDir")) return fail("write_text_file does not support base directories");
  if (set("append")) return fail("write_text_file does not support appending");
  if (set("createNew")) return fail("write_text_file does not support createNew");
  return {};
}

}  // namespace

Result<void> replace_file_contents(const std::string& path, std::span<const std::uint8_t> content) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // The target is tested before anything is created: a folder (the home
  // folder itself, say) is refused here, so no temporary file ever appears
  // beside it, outside the folder the write was admitted for.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return write_failure(path, EISDIR);
  if (!exists && errno != ENOENT) return write_failure(path, errno);
  if (!exists && target.filename().empty()) return write_failure(path, EISDIR);
  // A file we may not write to stays as it is, as it would for a direct write.
  if (exists && ::access(path.c_str(), W_OK) != 0) return write_failure(path, errno);

  TemporaryFile temp;
  for (int attempt = 0; temp.fd < 0; ++attempt) {
    // A short name of its own, not the target's name with a suffix, so it
    // fits wherever a valid target name fits.
    std::string name = ".vantrel-" + random_suffix() + ".tmp";
    temp.path = (folder / name).string();
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temp.fd < 0) {
      const int error = errno;
      temp.path.clear();
      if (error != EEXIST || attempt >= 8) return write_failure(path, error);
    }
  }
  if (exists) {
    ::fchmod(temp.fd, existing.st_mode & 07777);
    if (::fchown(temp.fd, existing.st_uid, existing.st_gid) != 0) {
      // Keeping the owner needs rights we may not have; the content matters more.
    }
  }
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(temp.fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_failure(path, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // On disk before it takes the user's file's place.
  if (::fsync(temp.fd) != 0) return write_failure(path, errno);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) return write_failure(path, errno);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return write_failure(path, errno);
  temp.keep = true;
  return {};
}

FsCommands::FsCommands(std::shared_ptr<FsScope> scope) : scope_(std::move(scope)) {}

bool FsCommands::handle(CommandCall& call) {
  if (call.name != "write_text_file") return false;
  write_text_file(call);
  return true;
}

void FsCommands::write_text_file(CommandCall& call) {
  const std::string* header = call.header("path");
  const std::vector<nlohmann::json> allow(call.scopes.allow.begin(), call.scopes.allow.end());
  const std::vector<nlohmann::json> deny(call.scopes.deny.begin(), call.scopes.deny.end());
  auto path = scope_->check_write_path(header ? std::optional<std::string_view>(*header) : std::nullopt, allow, deny);
  if (!path.ok()) return call.responder.reject(path.error());
  if (auto options = check_write_options(call.header("options")); !options.ok()) {
    return call.responder.reject(options.error());
  }
  // The page sends the text as its UTF-8 bytes.
  if (!call.raw_body) return call.responder.reject("write_text_file expects the text as the raw request body");
  if (auto written = replace_file_contents(*path, *call.raw_body); !written.ok()) {
    return call.responder.reject(written.error());
  }
  call.responder.resolve(nullptr);
}

}  // namespace platform
