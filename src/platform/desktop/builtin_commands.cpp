// The framework's own command groups: events ("plugin:event|…") and the
// application's identity ("plugin:app|…").

#include "platform/bridge/call_args.h"
#include "platform/desktop/app_impl.h"

namespace platform {
namespace {

// {kind, label?} as an event target, or the call's refusal.
std::optional<EventTarget> target_of(CallArgs& in, std::string_view key) {
  // The read and the parse both record their failure on `in`. That way, a missing or malformed
  // target surfaces at the caller's single `!in` check.
  const nlohmann::json& value = in.value(key);
  if (!in) return std::nullopt;
  auto target = EventTarget::from_json(value);
  if (!target) {
    in.refuse(key, target.error());
    return std::nullopt;
  }
  return *target;
}

}  // namespace

// Returns false only for a name outside this group. Every name inside it is answered exactly once,
// by a resolve or a reject.
bool App::Impl::handle_event_command(CommandCall& call) {
  CallArgs in(call.name, call.args);
  // The call is rejected with the failure text recorded by the first argument read that failed.
  const auto refused = [&] {
    call.responder.reject(in.failure().text);
    return true;
  };
  if (call.name == "listen") {
    const std::string event = in.text("event");
    const std::optional<EventTarget> target = target_of(in, "target");
    const std::uint64_t handler = in.id("handler");
    // All arguments are read before this single check. Once `in` holds, `target_of` has returned
    // an engaged target, so `*target` is set.
    if (!in) return refused();
    call.responder.resolve(events.listen(call.webview_label, event, *target, handler));
    return true;
  }
  if (call.name == "unlisten") {
    const std::string event = in.text("event");
    const std::uint64_t id = in.id("eventId");
    if (!in) return refused();
    events.unlisten(call.webview_label, event, id);
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.name == "emit" || call.name == "emit_to") {
    // A plain "emit" uses a default-constructed target. A target of nullopt is possible only after
    // a recorded failure, which is caught below.
    const std::optional<EventTarget> target = call.name == "emit_to" ? target_of(in, "target") : EventTarget{};
    const std::string event = in.text("event");
    const nlohmann::json* payload = in.optional_value("payload");
    if (!in) return refused();
    // An absent payload is sent as JSON null.
    const nlohmann::json& value = payload != nullptr ? *payload : nlohmann::json();
    const std::vector<EventDelivery> deliveries = events.deliveries(event, *target);
    // Refused whole before any listener hears it.
    if (!deliveries.empty()) {
      // The payload is measured once as JSON text and checked against the listener count. For
      // example, 1000 bytes sent to 3 listeners passes (1000, 3) to `emit_fits`. An event with no
      // listeners skips the check and still resolves.
      const std::size_t size = json_text(value).size();
      if (!emit_fits(size, deliveries.size())) {
        call.responder.reject(emit_too_large_text(event, size, deliveries.size()));
        return true;
      }
    }
    for (const EventDelivery& delivery : deliveries) deliver(delivery, event, value);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

bool App::Impl::handle_app_command(CommandCall& call) {
  const AppIdentity& identity = config.identity;
  // Each identity field is answered from the application's configuration as it stands at the time
  // of the call.
  if (call.name == "version")
    call.responder.resolve(identity.version);
  else if (call.name == "name")
    call.responder.resolve(identity.product_name);
  else if (call.name == "identifier")
    call.responder.resolve(identity.identifier);
  else if (call.name == "framework_version")
    call.responder.resolve(std::string(kFrameworkVersion));
  else if (call.name == "supports_multiple_windows")
    call.responder.resolve(true);
  // No bundle type: not run from an installer bundle. No application-level
  // events exist on this desktop, so a listener is accepted and never called.
  else if (call.name == "bundle_type" || call.name == "register_listener" || call.name == "remove_listener")
    call.responder.resolve(nullptr);
  else
    return false;
  // Every branch except the final `else` ends here, having already answered the call.
  return true;
}

}  // namespace platform
