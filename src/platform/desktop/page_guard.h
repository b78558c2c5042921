#pragma once
// What keeps the window on its page: the addresses it may show, and whether a
// page whose web process ended is loaded again. Pure rules, tested without a
// display.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// True when `address` has the scheme and host of the page's base address
// ("vantrel://localhost/..."): the only documents the window shows.
bool is_page_address(std::string_view address, std::string_view page_base);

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
