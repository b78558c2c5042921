// The framework's own command groups: events ("plugin:event|…") and the
// application's identity ("plugin:app|…").

#include "platform/desktop/app_impl.h"

namespace platform {
namespace {

// Takes a required argument of one JSON kind, or refuses the call.
template <class Check>
const nlohmann::json* take(CommandCall& call, const char* key, const char* expected, Check is_kind) {
  const auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end()) {
    call.responder.reject(bridge::missing_key_text(call.name, key));
    return nullptr;
  }
  if (!is_kind(*it)) {
    call.responder.reject(bridge::wrong_type_text(call.name, key, expected, *it));
    return nullptr;
  }
  return &*it;
}

bool is_string(const nlohmann::json& v) { return v.is_string(); }
bool is_id(const nlohmann::json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }
bool is_any(const nlohmann::json&) { return true; }

nlohmann::json payload_of(const CommandCall& call) {
  const auto it = call.args.find("payload");
  return it == call.args.end() ? nlohmann::json() : *it;
}

Result<EventTarget> target_of(CommandCall& call, const nlohmann::json& value) {
  auto target = EventTarget::from_json(value);
  if (!target) call.responder.reject("invalid args `target` for command `" + call.name + "`: " + target.error());
  return target;
}

}  // namespace

bool App::Impl::handle_event_command(CommandCall& call) {
  if (call.name == "listen") {
    const auto* event = take(call, "event", "a string", is_string);
    if (event == nullptr) return true;
    const auto* target_json = take(call, "target", "an event target", is_any);
    if (target_json == nullptr) return true;
    auto target = target_of(call, *target_json);
    if (!target) return true;
    const auto* handler = take(call, "handler", "a u64", is_id);
    if (handler == nullptr) return true;
    const std::uint64_t id =
        events.listen(call.webview_label, event->get<std::string>(), *target, handler->get<std::uint64_t>());
    call.responder.resolve(id);
    return true;
  }
  if (call.name == "unlisten") {
    const auto* event = take(call, "event", "a string", is_string);
    if (event == nullptr) return true;
    const auto* id = take(call, "eventId", "a u64", is_id);
    if (id == nullptr) return true;
    events.unlisten(call.webview_label, event->get<std::string>(), id->get<std::uint64_t>());
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.name == "emit" || call.name == "emit_to") {
    EventTarget target;
    if (call.name == "emit_to") {
      const auto* target_json = take(call, "target", "an event target", is_any);
      if (target_json == nullptr) return true;
      auto parsed = target_of(call, *target_json);
      if (!parsed) return true;
      target = *parsed;
    }
    const auto* event = take(call, "event", "a string", is_string);
    if (event == nullptr) return true;
    const std::string name = event->get<std::string>();
    const nlohmann::json payload = payload_of(call);
    for (const EventDelivery& delivery : events.deliveries(name, target)) deliver(delivery, name, payload);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

bool App::Impl::handle_app_command(CommandCall& call) {
  const AppIdentity& identity = config.identity;
  if (call.name == "version") call.responder.resolve(identity.version);
  else if (call.name == "name") call.responder.resolve(identity.product_name);
  else if (call.name == "identifier") call.responder.resolve(identity.identifier);
  else if (call.name == "framework_version") call.responder.resolve(std::string(kFrameworkVersion));
  else if (call.name == "bundle_type") call.responder.resolve(nullptr);  // not run from an installer bundle
  else if (call.name == "supports_multiple_windows") call.responder.resolve(true);
  // No application-level events exist on this desktop, so a listener is
  // accepted and never called.
  else if (call.name == "register_listener" || call.name == "remove_listener") call.responder.resolve(nullptr);
  else return false;
  return true;
}

}  // namespace platform
