/*
 * Tests the checks that guard the app's page. They decide whether an address has the page's scheme
 * and host, and whether it is exactly the page's document. They also decide which hosts of dropped
 * file addresses count as this machine. A bounded set keeps dropped paths without duplicates, and
 * a budget stops reloading after repeated quick ends.
 */
#include "platform/bridge/page_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kBase = "vantrel://localhost/";

// Scheme and host are compared without regard to case and only against the base. File, http, data,
// about and ipc addresses all fall outside the page.
TEST(PageAddress, OnlyThePagesSchemeAndHost) {
  struct Case {
    std::string address;
    bool page;
  };
  const Case cases[] = {
      {"vantrel://localhost/index.html", true},
      {"vantrel://localhost/index.html#chat", true},
      {"VANTREL://LOCALHOST/", true},
      {"vantrel://other-host/index.html", false},
      {"file:///tmp/dropped.txt", false},
      {"file://localhost/tmp/dropped.html", false},
      {"http://127.0.0.1:8090/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"ipc://localhost/plugin%3Aapp%7Cversion", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_page_address(c.address, kBase), c.page);
  }
}

// Unlike is_page_address, this match is whole and case-sensitive. Only a fragment may follow the
// document; a query, an extra character or another path is refused.
TEST(PageAddress, OnlyThePagesOwnDocumentIsShown) {
  constexpr std::string_view kDocument = "vantrel://localhost/index.html";
  struct Case {
    std::string address;
    bool shown;
  };
  const Case cases[] = {
      {"vantrel://localhost/index.html", true},
      {"vantrel://localhost/index.html#chat", true},
      {"vantrel://localhost/nope", false},
      {"vantrel://localhost/", false},
      {"vantrel://localhost/index.html?fresh", false},
      {"vantrel://localhost/index.htmlx", false},
      {"vantrel://LOCALHOST/index.html", false},
      {"VANTREL://localhost/index.html", false},
      {"vantrel://localhost/assets/index-DTslqmGm.js", false},
      {"file:///tmp/dropped.html", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_page_document(c.address, kDocument), c.shown);
  }
}

TEST(DroppedFiles, OnlyThisMachinesFilesEachOnceAndBounded) {
  for (const auto& [host, local] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"localhost", true}, {"LocalHost", true}, {"otherhost", false}, {"localhost.evil", false}}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(is_local_file_host(host), local);
  }
  DroppedPaths drop;
  // A repeated path is accepted every time but stored once, so the cap counts distinct paths.
  for (int i = 0; i < 100000; ++i) EXPECT_TRUE(drop.add("/home/u/same.txt"));
  EXPECT_TRUE(drop.add("/home/u/other.txt"));
  EXPECT_EQ(drop.paths(), (std::vector<std::string>{"/home/u/same.txt", "/home/u/other.txt"}));
  std::size_t taken = 0;
  // The loop stops at the first refusal; with two paths already held, kMaxDroppedPaths - 2 new
  // ones fit.
  for (int i = 0; i < 100000 && drop.add("/p/" + std::to_string(i)); ++i) ++taken;
  EXPECT_EQ(drop.paths().size(), DroppedPaths::kMaxDroppedPaths);
  EXPECT_EQ(taken, DroppedPaths::kMaxDroppedPaths - 2);
}

TEST(ReloadBudget, GivesUpOnlyAfterRepeatedQuickEnds) {
  // The budget takes microseconds; the cases write ends in seconds and scale them here.
  constexpr std::int64_t kSecond = 1000000;
  struct Case {
    const char* name;
    std::vector<std::int64_t> ends;  // seconds
    std::vector<bool> reloads;
  };
  // Within a run of ends each less than thirty seconds after the previous, only the first three
  // are reloaded, and a gap of thirty seconds or more starts a new run. For example, 0, 29, 58, 87
  // is one run, so the fourth end is refused.
  const Case cases[] = {
      {"one end", {100}, {true}},
      {"quick ends: three reloads, then none", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"slow ends are reloaded without end", {0, 31, 62, 93, 124, 155}, {true, true, true, true, true, true}},
      {"a slow end starts the count afresh", {0, 1, 2, 40, 41, 42, 43}, {true, true, true, true, true, true, false}},
      {"quick means less than thirty seconds since the last end", {0, 29, 58, 87}, {true, true, true, false}},
      {"thirty seconds is not quick", {0, 30, 60, 90}, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh budget per case keeps runs from carrying over between cases.
    ReloadBudget budget;
    std::vector<bool> reloads;
    for (std::int64_t end : c.ends) reloads.push_back(budget.reload_after_end(end * kSecond));
    EXPECT_EQ(reloads, c.reloads);
  }
}

}  // namespace
}  // namespace platform
