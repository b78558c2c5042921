#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/utf8.h"
#include "platform/desktop/call_args.h"

namespace platform {

namespace {

Error write_failure(const std::string& path, int error) {
  return fail("failed to write bytes to file at path: " + input_excerpt(path, kPathExcerptBytes) +
              " with error: " + std::strerror(error));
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

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

Result<void> write_all(int fd, const std::string& path, std::span<const std::uint8_t> content) {
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return write_failure(path, errno);
    }
    if (n == 0) return write_failure(path, EIO);
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// A FIFO, a device or a file with more than one name is written where it is:
// a replacement would take a device's or FIFO's place as a plain file, or
// leave the other names of a file with the old text.
Result<void> write_in_place(const std::string& path, std::span<const std::uint8_t> content, bool regular) {
  // Opened without blocking, so a FIFO nobody reads fails at once ("No such
  // device or address") instead of holding a worker for ever; the writes
  // then block as any program's would.
  Descriptor file{::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return write_failure(path, errno);
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return write_failure(path, errno);
  if (auto written = write_all(file.fd, path, content); !written) return written;
  if (regular && ::fsync(file.fd) != 0) return write_failure(path, errno);
  if (::close(file.release()) != 0) return write_failure(path, errno);
  return {};
}

// Creates the file and writes it; a file it could not finish is removed.
// Nothing when the name is taken after all.
std::optional<Result<void>> write_new_file(const std::string& path, std::span<const std::uint8_t> content) {
  TemporaryFile created;
  created.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (created.fd < 0 && errno == EEXIST) return std::nullopt;
  if (created.fd < 0) return write_failure(path, errno);
  created.path = path;
  if (auto written = write_all(created.fd, path, content); !written) return written;
  if (::fsync(created.fd) != 0) return write_failure(path, errno);
  if (::close(std::exchange(created.fd, -1)) != 0) return write_failure(path, errno);
  created.keep = true;
  return Result<void>();
}

// Options that would make the write mean something else than "replace the
// file with this text" are refused rather than silently ignored.
Result<void> check_write_options(const std::string* header) {
  if (header == nullptr || header->empty()) return {};
  // The depth refusal is the one every reader of the page's JSON gives.
  if (!within_json_depth(*header)) return fail(too_deep_text() + " in the command's arguments");
  const auto parsed = parse_page_json(*header);
  if (!parsed || !parsed->is_object()) return fail("invalid options for write_text_file: " + input_excerpt(*header));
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

Result<void> write_file_contents(const std::string& path, std::span<const std::uint8_t> content) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  // The target is tested before anything is created: a folder (the home
  // folder itself, say) is refused here, so no temporary file ever appears
  // beside it, outside the folder the write was admitted for. A name the
  // system cannot take is refused with the system's own text.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return write_failure(path, EISDIR);
  if (!exists && errno != ENOENT) return write_failure(path, errno);
  if (!exists && target.filename().empty()) return write_failure(path, EISDIR);
  if (exists && !(S_ISREG(existing.st_mode) && existing.st_nlink == 1)) {
    return write_in_place(path, content, S_ISREG(existing.st_mode));
  }
  // A file we may not write to stays as it is, as it would for a direct write.
  if (exists && ::access(path.c_str(), W_OK) != 0) return write_failure(path, errno);
  if (!exists) {
    // A new file (an export) replaces nothing, so it is written where it
    // goes; a name that appeared meanwhile (or a dangling link) is replaced
    // as an existing file is.
    if (auto created = write_new_file(path, content)) return std::move(*created);
  }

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
  if (auto written = write_all(temp.fd, path, content); !written) return written;
  // On disk before it takes the user's file's place.
  if (::fsync(temp.fd) != 0) return write_failure(path, errno);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) return write_failure(path, errno);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return write_failure(path, errno);
  temp.keep = true;
  return {};
}

FsCommands::FsCommands(std::shared_ptr<FsScope> scope, std::shared_ptr<AsyncRuntime> runtime, PostToMain post)
    : scope_(std::move(scope)), runtime_(std::move(runtime)), post_(std::move(post)) {}

bool FsCommands::handle(CommandCall& call) {
  if (call.name != "write_text_file") return false;
  write_text_file(call);
  return true;
}

namespace {

Result<void> checked_write(const FsScope& scope, const std::optional<std::string>& path_header,
                           const std::optional<std::string>& options_header, const GrantScopes& scopes,
                           const std::optional<std::vector<std::uint8_t>>& body) {
  const std::vector<nlohmann::json> allow(scopes.allow.begin(), scopes.allow.end());
  const std::vector<nlohmann::json> deny(scopes.deny.begin(), scopes.deny.end());
  auto path = scope.check_write_path(path_header, allow, deny);
  if (!path) return fail(path.error());
  if (auto options = check_write_options(options_header ? &*options_header : nullptr); !options) return options;
  // The page sends the text as its UTF-8 bytes.
  if (!body) return fail("write_text_file expects the text as the raw request body");
  return write_file_contents(*path, *body);
}

std::optional<std::string> copy_of(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// The scope test and the write touch the file system, which may take its
// time (a slow disk, a FIFO whose reader dawdles): they run on the run time,
// and the page's answer comes when the write is done.
void FsCommands::write_text_file(CommandCall& call) {
  std::optional<std::string> path_header = copy_of(call.header("path"));
  std::string key = path_header.value_or(std::string());
  runtime_->run(std::move(key), [scope = scope_, post = post_, path_header = std::move(path_header),
                                 options_header = copy_of(call.header("options")), scopes = std::move(call.scopes),
                                 body = std::move(call.raw_body), responder = std::move(call.responder)]() mutable {
    Result<void> written = checked_write(*scope, path_header, options_header, scopes, body);
    body.reset();
    post([responder = std::move(responder), written = std::move(written)] {
      if (written)
        responder.resolve(nullptr);
      else
        responder.reject(written.error());
    });
  });
}

}  // namespace platform
