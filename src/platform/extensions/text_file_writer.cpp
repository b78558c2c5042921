#include "platform/extensions/text_file_writer.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bridge/call_args.h"
#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/scope/path_header.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// strerror is not safe on the run time's threads; strerror_r comes in a GNU
// and an XSI flavour, either is taken.
[[maybe_unused]] const char* error_description(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_description(const char* result, const char*) { return result; }

std::string error_text(int error) {
  char buffer[256] = {};
  return error_description(::strerror_r(error, buffer, sizeof buffer), buffer);
}

Error write_failure(const std::string& path, const std::string& error) {
  return fail("failed to write bytes to file at path: " + input_excerpt(path, kPathExcerptBytes) +
              " with error: " + error);
}
Error write_failure(const std::string& path, int error) { return write_failure(path, error_text(error)); }

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint64_t value = generator(), i = 0; i < 12; ++i, value >>= 4) out.push_back(kDigits[value & 0xF]);
  return out;
}

// Closes a descriptor on every way out.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int fd_in) : fd(fd_in) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A file this write created in `folder`; removed again unless kept.
struct CreatedFile {
  int folder = -1;
  std::string name;
  Descriptor file;
  bool keep = false;
  ~CreatedFile() {
    file = Descriptor();
    if (!keep && !name.empty()) ::unlinkat(folder, name.c_str(), 0);
  }
};

// A target that takes no bytes for this long is given up, and so is one that
// has not taken everything after the longer bound: a FIFO whose reader does
// not read, or reads a byte now and then, would otherwise hold a worker, and
// with it every save behind it, for as long as it likes.
constexpr auto kStallBound = std::chrono::milliseconds(400);
constexpr auto kSpecialFileBound = std::chrono::seconds(3);

// A FIFO whose reader goes away answers a write with SIGPIPE, which would end
// the program: on this thread it is held back, and one it raised is taken
// again before the thread's mask is restored, so the write fails with "Broken
// pipe" instead.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // One already pending for the thread is none of ours to take.
    held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0 && ::sigpending(&pending) == 0 &&
            !sigismember(&pending, SIGPIPE);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  ~PipeSignalHeld() {
    if (held_) {
      const struct timespec now {};
      while (::sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {}
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pipe_{}, previous_{};
  bool held_ = false;
};

// Writes everything. `fd` of a special file is non-blocking, and its writes
// wait for room within the bounds above.
Result<void> write_all(int fd, const std::string& path, std::span<const std::uint8_t> content) {
  const auto give_up = Clock::now() + kSpecialFileBound;
  auto stalled_from = Clock::now();
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto now = Clock::now();
      const auto until = std::min(give_up, stalled_from + kStallBound);
      if (now >= until) return write_failure(path, EAGAIN);
      struct pollfd room {
        fd, POLLOUT, 0
      };
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      if (::poll(&room, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR) return write_failure(path, errno);
      continue;
    }
    if (n < 0) return write_failure(path, errno);
    if (n == 0) return write_failure(path, EIO);
    written += static_cast<std::size_t>(n);
    stalled_from = Clock::now();
  }
  return {};
}

// The folder of the checked path, opened one component after another from
// the root without following a link: a folder on the way that was swapped
// for a link after the check makes the write fail rather than follow it.
Result<Descriptor> open_folder(const std::string& path, const fs::path& folder) {
  Descriptor current(::open(folder.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.fd < 0) return write_failure(path, errno);
  for (const fs::path& component : folder.relative_path()) {
    if (component.empty()) continue;
    Descriptor next(::openat(current.fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return write_failure(path, errno == ELOOP ? ENOTDIR : errno);
    current = std::move(next);
  }
  return current;
}

// Creates the file and writes it; a file it could not finish is removed.
// Nothing when the name is taken after all.
std::optional<Result<void>> write_new_file(int folder, const std::string& name, const std::string& path,
                                           std::span<const std::uint8_t> content) {
  CreatedFile created{folder, {}, {}, false};
  created.file =
      Descriptor(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
  if (created.file.fd < 0 && errno == EEXIST) return std::nullopt;
  if (created.file.fd < 0) return write_failure(path, errno);
  created.name = name;
  if (auto written = write_all(created.file.fd, path, content); !written) return written;
  if (::fsync(created.file.fd) != 0) return write_failure(path, errno);
  if (::close(created.file.release()) != 0) return write_failure(path, errno);
  created.keep = true;
  return Result<void>();
}

bool permission_refused(int error) { return error == EACCES || error == EPERM; }

// A file's extended attributes, its POSIX ACL ("system.posix_acl_access")
// among them, as name and value, sorted by name.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Asks twice at most: an attribute that grows between the size and the read
// is read again, one that keeps growing makes the read fail.
template <typename Read>
std::optional<std::string> read_attribute_bytes(Read read, std::size_t bound) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) > bound) {
      errno = E2BIG;
      return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

// Nothing when they cannot all be read; none on a file system without them.
std::optional<Attributes> read_attributes(int fd) {
  const auto names = read_attribute_bytes(
      [fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); }, XATTR_LIST_MAX);
  if (!names) return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
  Attributes attributes;
  for (std::size_t start = 0; start < names->size();) {
    const std::size_t end = std::min(names->find('\0', start), names->size());
    std::string name = names->substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    auto value = read_attribute_bytes(
        [fd, &name](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); },
        XATTR_SIZE_MAX);
    if (!value) return std::nullopt;
    attributes.emplace_back(std::move(name), std::move(*value));
  }
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

// Gives `fd` exactly `wanted`: what it got beyond them (the ACL a folder's
// default ACL gives every new file) is removed, so nobody gains access.
bool give_attributes(int fd, const Attributes& wanted) {
  const auto present = read_attributes(fd);
  if (!present) return false;
  for (const auto& [name, value] : *present) {
    const auto kept = std::lower_bound(wanted.begin(), wanted.end(), std::pair{name, std::string()});
    if ((kept == wanted.end() || kept->first != name) && ::fremovexattr(fd, name.c_str()) != 0) return false;
  }
  return std::all_of(wanted.begin(), wanted.end(), [fd](const auto& attribute) {
    return ::fsetxattr(fd, attribute.first.c_str(), attribute.second.data(), attribute.second.size(), 0) == 0;
  });
}

// Whether the file is mounted on its name (a bind mount): its mount differs
// from its folder's. A rename there would be refused, and writing in place
// is what reaches the file.
bool mounted_on_its_name(int folder, int file) {
  struct statx folder_info {
  }, file_info{};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder_info) == 0 &&
      ::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &file_info) == 0) {
    if ((folder_info.stx_mask & file_info.stx_mask & STATX_MNT_ID) != 0) {
      return folder_info.stx_mnt_id != file_info.stx_mnt_id;
    }
    return folder_info.stx_dev_major != file_info.stx_dev_major || folder_info.stx_dev_minor != file_info.stx_dev_minor;
  }
  struct stat folder_stat {
  }, file_stat{};
  return ::fstat(folder, &folder_stat) != 0 || ::fstat(file, &file_stat) != 0 || folder_stat.st_dev != file_stat.st_dev;
}

// The editors' safe save: a new file beside the old one, renamed over it, so
// a failed write leaves the old text. Only where the new file carries
// everything the old one had: the folder takes a new file, and the new file
// gets the old one's owner, group, mode and extended attributes (its ACL
// among them), each read back to see that it took. Nothing when it cannot;
// the file is then written in place.
std::optional<Result<void>> replace_file(int folder, int old_file, const std::string& name, const struct stat& existing,
                                         const std::string& path, std::span<const std::uint8_t> content) {
  const auto attributes = read_attributes(old_file);
  if (!attributes) return std::nullopt;
  CreatedFile temp{folder, {}, {}, false};
  for (int attempt = 0; temp.file.fd < 0; ++attempt) {
    // A short name of its own, not the target's name with a suffix, so it
    // fits wherever a valid target name fits. Made 0600: until it carries
    // the old file's rights, an ACL the folder gives it grants nothing.
    std::string temp_name = ".vantrel-" + random_suffix() + ".tmp";
    temp.file =
        Descriptor(::openat(folder, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (temp.file.fd >= 0) {
      temp.name = std::move(temp_name);
    } else {
      const int error = errno;
      if (permission_refused(error)) return std::nullopt;
      if (error != EEXIST || attempt >= 8) return write_failure(path, error);
    }
  }
  struct stat made {};
  if (::fstat(temp.file.fd, &made) != 0) return write_failure(path, errno);
  if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
      ::fchown(temp.file.fd, existing.st_uid, existing.st_gid) != 0) {
    return std::nullopt;
  }
  // After the owner, which may clear the set-id bits; the mode after the
  // ACL, whose mask an ACL's group bits are.
  if (!give_attributes(temp.file.fd, *attributes)) return std::nullopt;
  if (::fchmod(temp.file.fd, existing.st_mode & 07777) != 0) return std::nullopt;
  if (::fstat(temp.file.fd, &made) != 0) return write_failure(path, errno);
  if (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid ||
      (made.st_mode & 07777) != (existing.st_mode & 07777) || read_attributes(temp.file.fd) != attributes) {
    return std::nullopt;
  }
  if (auto written = write_all(temp.file.fd, path, content); !written) return written;
  // On disk before it takes the user's file's place.
  if (::fsync(temp.file.fd) != 0) return write_failure(path, errno);
  if (::close(temp.file.release()) != 0) return write_failure(path, errno);
  // The name is replaced whatever it is now; a link put there meanwhile is
  // replaced itself, never followed.
  if (::renameat(folder, temp.name.c_str(), folder, name.c_str()) != 0) {
    // A sticky folder lets no one but the owners replace a file; a name
    // mounted on since the test above takes no rename.
    if (permission_refused(errno) || errno == EBUSY || errno == EXDEV) return std::nullopt;
    return write_failure(path, errno);
  }
  temp.keep = true;
  return Result<void>();
}

// Writes `content` at `offset` of a regular file.
Result<void> write_at(int fd, off_t offset, const std::string& path, std::span<const std::uint8_t> content) {
  if (::lseek(fd, offset, SEEK_SET) != offset) return write_failure(path, errno);
  return write_all(fd, path, content);
}

// Blocks for the file's first `length` bytes, the holes among them; the
// system's error, or 0. A file system without this still gets the tail
// written before the head below.
int reserve(int fd, std::size_t length) {
  if (length == 0) return 0;
  int result = 0;
  do {
    result = ::fallocate(fd, 0, 0, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// A regular file written where it is. Room for the new text is made before
// any old byte is touched: the new length is reserved, and the part beyond
// the old length written first, so a full disk, a quota or a size limit
// refuses the save with the old text whole (what was added is cut off again).
Result<void> overwrite_regular_file(int fd, const struct stat& existing, const std::string& path,
                                    std::span<const std::uint8_t> content) {
  const auto old_size = static_cast<std::size_t>(existing.st_size);
  const auto kept = std::min(old_size, content.size());
  // What a refused save added is cut off again.
  const auto cut_back = [&](Result<void> refused) {
    if (content.size() > old_size) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, existing.st_size);
    }
    return refused;
  };
  if (const int refused = reserve(fd, content.size()); refused != 0) return cut_back(write_failure(path, refused));
  if (auto tail = write_at(fd, existing.st_size, path, content.subspan(kept)); !tail) return cut_back(std::move(tail));
  if (auto head = write_at(fd, 0, path, content.first(kept)); !head) return head;
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return write_failure(path, errno);
  if (::fsync(fd) != 0) return write_failure(path, errno);
  return {};
}

// Written where it is: a FIFO, a device, a file with more than one name (a
// replacement would take a device's or FIFO's place as a plain file, or
// leave the other names with the old text), a file mounted on its name and
// a file whose replacement could not carry all it had.
Result<void> write_in_place(Descriptor file, const struct stat& existing, const std::string& path,
                            std::span<const std::uint8_t> content) {
  if (S_ISREG(existing.st_mode)) {
    if (auto written = overwrite_regular_file(file.fd, existing, path, content); !written) return written;
  } else {
    std::optional<PipeSignalHeld> held;
    if (S_ISFIFO(existing.st_mode)) held.emplace();
    if (auto written = write_all(file.fd, path, content); !written) return written;
  }
  if (::close(file.release()) != 0) return write_failure(path, errno);
  return {};
}

// What a call's options ask for beyond "replace the file with this text".
struct WriteOptions {
  std::optional<std::string> base;  // the folder a relative path is taken in
};

// The base directories a call may name, by the numbers the page's framework
// gives them. Only the home folder can be told from what the program reads
// (`HOME` or the password database).
constexpr int kHomeDirectory = 21;

// Options that would make the write mean something else are refused rather
// than silently ignored.
Result<WriteOptions> read_write_options(const std::string* header, const FsScope& scope) {
  WriteOptions result;
  if (header == nullptr || header->empty()) return result;
  // The depth refusal is the one every reader of the page's JSON gives.
  if (!within_json_depth(*header)) return fail(too_deep_text() + " in the command's arguments");
  const auto parsed = parse_page_json(*header);
  if (!parsed || !parsed->is_object()) return fail("invalid options for write_text_file: " + input_excerpt(*header));
  const nlohmann::json& options = *parsed;
  auto set = [&](const char* key) {
    const auto found = options.find(key);
    return found != options.end() && !found->is_null() && *found != false;
  };
  if (set("append")) return fail("write_text_file does not support appending");
  if (set("createNew")) return fail("write_text_file does not support createNew");
  if (set("baseDir")) {
    const nlohmann::json& base = options["baseDir"];
    if (!base.is_number_integer() || base.get<std::int64_t>() != kHomeDirectory) {
      return fail("unknown base directory for write_text_file: " + input_excerpt(base.dump()));
    }
    result.base = scope.directory("HOME");
    if (!result.base) return fail("the base directory of write_text_file cannot be resolved");
  }
  return result;
}

}  // namespace

Result<void> write_file_contents(const std::string& path, std::span<const std::uint8_t> content) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  // The root, or a name ending in "/": a folder, refused before anything is
  // created.
  if (name.empty() || name == "." || name == "..") return write_failure(path, EISDIR);
  auto folder = open_folder(path, target.parent_path());
  if (!folder) return Error{folder.error()};

  for (int attempt = 0; attempt < 4; ++attempt) {
    // Opened to write without creating or truncating anything, without
    // following a link and without blocking: a folder is refused ("Is a
    // directory") with nothing created beside it, a file we may not write to
    // stays as it is, and a FIFO nobody reads fails at once ("No such device
    // or address").
    Descriptor file(::openat(folder->fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0 && errno == ENOENT) {
      // A new file (an export) replaces nothing, so it is written where it
      // goes; a name that appeared meanwhile is opened as an existing one.
      if (auto created = write_new_file(folder->fd, name, path, content)) return std::move(*created);
      continue;
    }
    if (file.fd < 0) return write_failure(path, errno);
    struct stat existing {};
    if (::fstat(file.fd, &existing) != 0) return write_failure(path, errno);
    if (S_ISREG(existing.st_mode) && existing.st_nlink == 1 && !mounted_on_its_name(folder->fd, file.fd)) {
      if (auto replaced = replace_file(folder->fd, file.fd, name, existing, path, content)) {
        return std::move(*replaced);
      }
    }
    return write_in_place(std::move(file), existing, path, content);
  }
  return write_failure(path, EEXIST);
}

FsCommands::FsCommands(std::shared_ptr<FsScope> scope, std::shared_ptr<AsyncRuntime> runtime, PostToMain post)
    : scope_(std::move(scope)),
      runtime_(std::move(runtime)),
      post_(std::move(post)),
      pending_(std::make_shared<Pending>()) {}

bool FsCommands::handle(CommandCall& call) {
  if (call.name != "write_text_file") return false;
  write_text_file(call);
  return true;
}

namespace {

Result<void> checked_write(const FsScope& scope, const std::optional<std::string>& path_header,
                           const std::optional<std::string>& options_header, const GrantScopes& scopes,
                           const std::optional<std::vector<std::uint8_t>>& body) {
  auto options = read_write_options(options_header ? &*options_header : nullptr, scope);
  if (!options) return Error{options.error()};
  const std::vector<nlohmann::json> allow(scopes.allow.begin(), scopes.allow.end());
  const std::vector<nlohmann::json> deny(scopes.deny.begin(), scopes.deny.end());
  auto path = scope.check_write_path(path_header, allow, deny, options->base);
  if (!path) return fail(path.error());
  // The page sends the text as its UTF-8 bytes.
  if (!body) return fail("write_text_file expects the text as the raw request body");
  return write_file_contents(*path, *body);
}

std::optional<std::string> copy_of(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

struct FsCommands::Pending {
  std::mutex mutex;
  std::size_t writes = 0;
  std::size_t bytes = 0;
};

// A write's place among the pending ones, given back when its job is gone
// (done, or dropped at the end).
class FsCommands::Ticket {
 public:
  Ticket(std::shared_ptr<Pending> pending, std::size_t bytes) : pending_(std::move(pending)), bytes_(bytes) {}
  Ticket(Ticket&& other) noexcept : pending_(std::move(other.pending_)), bytes_(other.bytes_) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  Ticket& operator=(Ticket&&) = delete;
  ~Ticket() {
    if (!pending_) return;
    std::lock_guard lock(pending_->mutex);
    --pending_->writes;
    pending_->bytes -= bytes_;
  }

 private:
  std::shared_ptr<Pending> pending_;
  std::size_t bytes_;
};

std::optional<FsCommands::Ticket> FsCommands::admit(std::size_t bytes) {
  std::lock_guard lock(pending_->mutex);
  // A single write is taken whatever its size: its bytes are here already.
  if (pending_->writes >= kMaxPendingWrites || (pending_->writes > 0 && pending_->bytes + bytes > kMaxPendingBytes)) {
    return std::nullopt;
  }
  ++pending_->writes;
  pending_->bytes += bytes;
  return Ticket(pending_, bytes);
}

// The scope test and the write touch the file system, which may take its
// time (a slow disk, a FIFO whose reader dawdles): they run on the run time,
// and the page's answer comes when the write is done.
void FsCommands::write_text_file(CommandCall& call) {
  std::optional<std::string> path_header = copy_of(call.header("path"));
  std::optional<Ticket> ticket = admit(call.raw_body ? call.raw_body->size() : 0);
  if (!ticket) {
    call.responder.reject("Die Datei wird nicht geschrieben: Es warten schon zu viele Schreibvorgänge (höchstens " +
                          std::to_string(kMaxPendingWrites) + " mit zusammen " +
                          std::to_string(kMaxPendingBytes >> 20) + " MiB). Bitte später erneut speichern.");
    return;
  }
  std::string key = path_header.value_or(std::string());
  // A job that throws (memory running out, say) is still this call's failure.
  auto failed = [post = post_, responder = call.responder, path = key](const std::string& text) {
    post([responder, error = write_failure(percent_decode(path), text)] { responder.reject(error.text); });
  };
  runtime_->run(
      std::move(key),
      [scope = scope_, post = post_, path_header = std::move(path_header),
       options_header = copy_of(call.header("options")), scopes = std::move(call.scopes),
       body = std::move(call.raw_body), responder = std::move(call.responder),
       ticket = std::make_shared<Ticket>(std::move(*ticket))]() mutable {
        Result<void> written = checked_write(*scope, path_header, options_header, scopes, body);
        body.reset();
        ticket.reset();
        post([responder = std::move(responder), written = std::move(written)] {
          if (written)
            responder.resolve(nullptr);
          else
            responder.reject(written.error());
        });
      },
      std::move(failed));
}

}  // namespace platform
