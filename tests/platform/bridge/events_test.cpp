/*
 * Tests an event registry that keeps listeners by page label and event name, each with a target
 * and a handler id, and answers which listeners an emitted event reaches. listen returns a fresh
 * listener id. unlisten removes a listener only when the page, event and id all match, and
 * forget_webview drops all of a page's listeners at once. Deliveries come back in registration
 * order, and both the emit's target and each listener's own target narrow who receives an event.
 */
#include "platform/bridge/events.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using nlohmann::json;

// value() assumes a well-formed target; malformed ones are tested on their own below.
EventTarget target(const char* text) { return EventTarget::from_json(json::parse(text)).value(); }

std::vector<std::uint64_t> handlers(const std::vector<EventDelivery>& deliveries) {
  std::vector<std::uint64_t> out;
  // Only handler ids are compared, in the order deliveries returns them.
  for (const auto& d : deliveries) out.push_back(d.handler);
  return out;
}

TEST(EventRegistry, BroadcastsReachEveryListenerOfTheEvent) {
  EventRegistry registry;
  const auto first = registry.listen("main", "workstation-status-refresh", target(R"({"kind":"Any"})"), 1);
  const auto second = registry.listen("main", "workstation-status-refresh", target(R"({"kind":"Any"})"), 2);
  registry.listen("main", "workstation-tray-error", target(R"({"kind":"Any"})"), 3);
  registry.listen("other", "workstation-status-refresh", target(R"({"kind":"Any"})"), 4);
  EXPECT_NE(first, second);

  // A default target on the emit side reaches every page: handlers 1, 2 and 4, but not 3, which
  // listens to another event.
  const auto deliveries = registry.deliveries("workstation-status-refresh", EventTarget{});
  EXPECT_EQ(handlers(deliveries), (std::vector<std::uint64_t>{1, 2, 4}));
  EXPECT_EQ(deliveries[0].listener, first);
  // Event names match whole, so a prefix of a registered name reaches nothing.
  EXPECT_TRUE(registry.deliveries("workstation-status", EventTarget{}).empty());
}

TEST(EventRegistry, UnlistenAndPageReloadsRemoveListeners) {
  EventRegistry registry;
  const auto id = registry.listen("main", "e", EventTarget{}, 1);
  registry.listen("main", "e", EventTarget{}, 2);
  registry.listen("other", "e", EventTarget{}, 3);
  registry.unlisten("main", "other-event", id);  // wrong event: kept
  // Listener ids are scoped to their page, so naming another page removes nothing.
  registry.unlisten("other", "e", id);           // another page's id: kept
  EXPECT_EQ(handlers(registry.deliveries("e", EventTarget{})), (std::vector<std::uint64_t>{1, 2, 3}));
  registry.unlisten("main", "e", id);
  EXPECT_EQ(handlers(registry.deliveries("e", EventTarget{})), (std::vector<std::uint64_t>{2, 3}));
  // forget_webview drops every listener page main still holds, here handler 2.
  registry.forget_webview("main");
  EXPECT_EQ(handlers(registry.deliveries("e", EventTarget{})), (std::vector<std::uint64_t>{3}));
}

TEST(EventRegistry, EmitToReachesOnlyTheNamedPage) {
  EventRegistry registry;
  registry.listen("main", "e", target(R"({"kind":"Any"})"), 1);
  registry.listen("other", "e", target(R"({"kind":"Any"})"), 2);
  // Handler 3 is on page main, but its own target names another window, so an emit to window main
  // skips it.
  registry.listen("main", "e", target(R"({"kind":"Window","label":"other"})"), 3);
  EXPECT_EQ(handlers(registry.deliveries("e", target(R"({"kind":"Window","label":"main"})"))),
            (std::vector<std::uint64_t>{1}));
  // AnyLabel other reaches only the listener on page other.
  EXPECT_EQ(handlers(registry.deliveries("e", target(R"({"kind":"AnyLabel","label":"other"})"))),
            (std::vector<std::uint64_t>{2}));
}

TEST(EventTarget, MalformedTargetsAreRefused) {
  // Each is refused: not an object, no kind, Window without a label, an unknown kind, and a label
  // that is not a string.
  for (const char* bad : {R"("Any")", R"({})", R"({"kind":"Window"})", R"({"kind":"Planet","label":"x"})",
                          R"({"kind":"Webview","label":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(EventTarget::from_json(json::parse(bad)).ok());
  }
}

}  // namespace
}  // namespace platform
