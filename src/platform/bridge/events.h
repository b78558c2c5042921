#pragma once
// The page's event listeners and where an emitted event goes. Plain data, kept
// by the application on the main thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/result.h"

namespace platform {

// {kind: "Any"} or {kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow", label}.
struct EventTarget {
  enum class Kind { Any, AnyLabel, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;
  static Result<EventTarget> from_json(const nlohmann::json& value);
  bool matches_label(std::string_view webview_label) const;
};

struct EventDelivery {
  std::string webview_label;
  std::uint64_t handler = 0;   // the page's own handler number
  std::uint64_t listener = 0;  // the id "listen" answered
};

// The most one emit of the page may put into the pages: its payload's JSON
// text once for each listener that hears it. Every listener gets a script of
// its own, so without a bound a page could make the web process hold
// payload times listeners.
inline constexpr std::size_t kMaxEmitBytes = std::size_t{16} * 1024 * 1024;
// Whether an emit of that size to that many listeners stays within the bound.
bool emit_fits(std::size_t payload_bytes, std::size_t listeners);
std::string emit_too_large_text(std::string_view event, std::size_t payload_bytes, std::size_t listeners);

class EventRegistry {
 public:
  std::uint64_t listen(std::string webview_label, std::string event, EventTarget target, std::uint64_t handler);
  void unlisten(std::string_view webview_label, std::string_view event, std::uint64_t listener);
  // A page that reloads or goes away takes its listeners with it.
  void forget_webview(std::string_view webview_label);
  // Listeners that receive `event` when it is sent to `target` (Any for broadcasts).
  std::vector<EventDelivery> deliveries(std::string_view event, const EventTarget& target) const;

 private:
  struct Listener {
    std::string webview_label;
    std::string event;
    EventTarget target;
    std::uint64_t handler = 0;
  };
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace platform
