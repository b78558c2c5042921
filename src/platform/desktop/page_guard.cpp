#include "platform/desktop/page_guard.h"

#include "platform/desktop/bridge_protocol.h"

namespace platform {

bool is_page_address(std::string_view address, std::string_view page_base) {
  // No scheme of its own counts here: only the page's scheme and host.
  return bridge::classify_origin(address, page_base, {}).is_local();
}

bool ReloadBudget::reload_after_end(std::int64_t now) {
  const bool quick = last_end_ && now - *last_end_ < kQuickMicros;
  ends_in_a_row_ = quick ? ends_in_a_row_ + 1 : 1;
  last_end_ = now;
  return ends_in_a_row_ < kQuickEnds;
}

}  // namespace platform
