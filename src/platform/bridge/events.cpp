/*
 * Parses event targets from page JSON and keeps the page's listeners in a map ordered by id, so
 * deliveries come back in the order they were listened. listen hands out increasing ids from 1.
 * unlisten removes an entry only when its page label and event match as well, and forget_webview
 * drops every listener of a page. deliveries filters by event name, then by the target's label,
 * then by the listener's own target. emit_fits bounds payload size times listener count.
 */
#include "platform/bridge/events.h"

#include <utility>

#include "platform/core/utf8.h"

namespace platform {

Result<EventTarget> EventTarget::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("an event target must be an object with a `kind`");
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return fail("an event target must be an object with a `kind`");
  const std::string& name = kind->get_ref<const std::string&>();
  EventTarget target;
  // Any needs no label, and a label given with it is ignored.
  if (name == "Any") return target;
  if (name == "AnyLabel")
    target.kind = Kind::AnyLabel;
  else if (name == "Window")
    target.kind = Kind::Window;
  else if (name == "Webview")
    target.kind = Kind::Webview;
  else if (name == "WebviewWindow")
    target.kind = Kind::WebviewWindow;
  else
    return fail("unknown event target kind `" + name + "`");
  const auto label = value.find("label");
  if (label == value.end() || !label->is_string()) return fail("the event target `" + name + "` needs a `label`");
  target.label = label->get<std::string>();
  return target;
}

bool EventTarget::matches_label(std::string_view webview_label) const {
  // Each window holds exactly one web view under the window's label, so all
  // label kinds name the same thing.
  return kind == Kind::Any || label == webview_label;
}

bool emit_fits(std::size_t payload_bytes, std::size_t listeners) {
  // Dividing avoids overflowing payload_bytes * listeners, and no listeners always fits. Example:
  // a 1 MiB payload fits 16 listeners, while 17 fail, since 16 MiB / 17 is below 1 MiB.
  return listeners == 0 || payload_bytes <= kMaxEmitBytes / listeners;
}

std::string emit_too_large_text(std::string_view event, std::size_t payload_bytes, std::size_t listeners) {
  return "the event `" + input_excerpt(event) + "` is not sent: " + std::to_string(payload_bytes) +
         " bytes of payload to " + std::to_string(listeners) + " listeners are more than " +
         std::to_string(kMaxEmitBytes) + " bytes at once";
}

std::uint64_t EventRegistry::listen(std::string webview_label, std::string event, EventTarget target,
                                    std::uint64_t handler) {
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(webview_label), std::move(event), std::move(target), handler});
  return id;
}

void EventRegistry::unlisten(std::string_view webview_label, std::string_view event, std::uint64_t listener) {
  const auto it = listeners_.find(listener);
  // An id alone does not remove a listener registered by another page or for another event.
  if (it != listeners_.end() && it->second.webview_label == webview_label && it->second.event == event) {
    listeners_.erase(it);
  }
}

void EventRegistry::forget_webview(std::string_view webview_label) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

std::vector<EventDelivery> EventRegistry::deliveries(std::string_view event, const EventTarget& target) const {
  std::vector<EventDelivery> out;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event || !target.matches_label(listener.webview_label)) continue;
    // A listener that asked for events of one target hears those sent to
    // that target, and broadcasts.
    if (listener.target.kind != EventTarget::Kind::Any && target.kind != EventTarget::Kind::Any &&
        listener.target.label != target.label) {
      // Example: a listener on page `main` whose own target is `settings` skips an emit to `main`,
      // while Any on either side lets it through.
      continue;
    }
    out.push_back(EventDelivery{listener.webview_label, listener.handler, id});
  }
  return out;
}

}  // namespace platform
