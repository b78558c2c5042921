/*
 * Small rules the window keeps: checks on address strings, a de-duplicated and bounded list of
 * dropped paths, and a counter of quick process ends.
 */
#include "platform/bridge/page_guard.h"

#include <utility>

#include "platform/bridge/bridge_protocol.h"
#include "platform/core/ascii.h"

namespace platform {

bool is_page_address(std::string_view address, std::string_view page_base) {
  // No scheme of its own counts here: only the page's scheme and host.
  return bridge::classify_origin(address, page_base, {}).is_local();
}

bool is_page_document(std::string_view address, std::string_view document) {
  if (!address.starts_with(document)) return false;
  const std::string_view rest = address.substr(document.size());
  // A suffix passes only as a fragment: `index.html#top` passes, while `index.html?x` and
  // `index.html2` do not.
  return rest.empty() || rest.front() == '#';
}

bool is_local_file_host(std::string_view host) { return host.empty() || ascii_iequals(host, "localhost"); }

bool DroppedPaths::add(std::string path) {
  if (paths_.size() >= kMaxDroppedPaths) return false;
  if (seen_.insert(path).second) paths_.push_back(std::move(path));
  return true;
}

bool ReloadBudget::reload_after_end(std::int64_t now) {
  const bool quick = last_end_ && now - *last_end_ < kQuickMicros;
  // Example: ends at 0 s, 10 s, 20 s and 25 s count 1, 2, 3 and 4, so the fourth answers false. An
  // end 30 s or more after the last one starts again at 1.
  ends_in_a_row_ = quick ? ends_in_a_row_ + 1 : 1;
  last_end_ = now;
  return ends_in_a_row_ < kQuickEnds;
}

}  // namespace platform
