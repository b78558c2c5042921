#pragma once
// What keeps the window on its page: the addresses it may show, and whether a
// page whose web process ended is loaded again. Pure rules, tested without a
// display.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

// True when `address` has the scheme and host of the page's base address
// ("vantrel://localhost/..."): where the page's calls and assets come from.
bool is_page_address(std::string_view address, std::string_view page_base);

// True when `address` is the page's own document (`document`, the address
// the window loads), or a place inside it (a fragment): the only document the
// window shows. Any other address, under the page's scheme too, would
// replace the page and its state with a fresh one or with nothing.
bool is_page_document(std::string_view address, std::string_view document);

// A dropped "file:" address names a file of this machine only with no host
// or "localhost"; any other host names another machine's file, never the
// local path of the same name.
bool is_local_file_host(std::string_view host);

// What one drop hands on: each path once, in the order dropped, at most
// kMaxDroppedPaths of them (a hand drops a few files, not a hundred thousand).
class DroppedPaths {
 public:
  static constexpr std::size_t kMaxDroppedPaths = 1024;
  // False once the drop is full: the rest is not taken.
  bool add(std::string path);
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
  std::unordered_set<std::string> seen_;
};

// Whether a page whose web process ended is loaded again. It is, unless its
// process ended kQuickEnds times in a row, each within kQuickMicros of the
// one before: a page that takes its process down at once would otherwise be
// reloaded without end.
class ReloadBudget {
 public:
  static constexpr std::int64_t kQuickMicros = 30 * std::int64_t{1000000};
  static constexpr int kQuickEnds = 4;

  // Notes an end at `now` (microseconds of a monotonic clock); true when the
  // page is to be loaded again.
  bool reload_after_end(std::int64_t now);

 private:
  std::optional<std::int64_t> last_end_;
  int ends_in_a_row_ = 0;
};

}  // namespace platform
