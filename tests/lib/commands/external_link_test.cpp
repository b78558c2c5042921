#include "lib/commands/external_link.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "fake_programs.h"

namespace {

using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;

// The opener runs detached: wait a little for its record to appear.
std::vector<RecordedCall> wait_for_calls(const FakePrograms& fakes, std::size_t count) {
  auto calls = fakes.calls("xdg-open");
  for (int i = 0; i < 200 && calls.size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    calls = fakes.calls("xdg-open");
  }
  return calls;
}

// The opener is started detached, so init would adopt it. While this lives,
// this process adopts it instead: an opener started by a call is our child by
// the time the call returns, and one that was never started is no child at all.
class AdoptedOpeners {
 public:
  AdoptedOpeners() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  AdoptedOpeners(const AdoptedOpeners&) = delete;
  AdoptedOpeners& operator=(const AdoptedOpeners&) = delete;
  ~AdoptedOpeners() {
    while (wait_for_one()) {}
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // Whether any program was started and not yet waited for; asks without waiting.
  static bool any() {
    errno = 0;
    return !(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
  }
  // Waits for the next adopted program to end; false when there is none.
  static bool wait_for_one() {
    int status = 0;
    pid_t pid;
    do {
      pid = ::waitpid(-1, &status, 0);
    } while (pid < 0 && errno == EINTR);
    return pid > 0;
  }
};

TEST(OpenExternalUrl, RefusesWhatIsNotAnAbsoluteWebLink) {
  const std::string invalid = "Der externe Link ist ungueltig.";
  const std::string not_web = "Nur absolute HTTP- und HTTPS-Links duerfen geoeffnet werden.";
  struct Case {
    std::string url, error;
  } cases[] = {
      {"", invalid},
      {"/relative/path", invalid},
      {"example.com/page", invalid},
      {"https://exa mple.com/", invalid},
      {"http://[::1", invalid},
      {"mailto:team@example.com", not_web},
      {"file:///etc/passwd", not_web},
      {"javascript:alert(1)", not_web},
      {"ftp://example.com/", not_web},
  };
  FakePrograms fakes;
  fakes.install("xdg-open");
  AdoptedOpeners openers;
  ASSERT_FALSE(openers.any());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = vantrel::open_external_url(c.url);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(openers.any()) << "an opener was started";
  }
  // A link that is opened shows up the same way, and is the only call made.
  ASSERT_TRUE(vantrel::open_external_url("https://example.com/").ok());
  ASSERT_TRUE(openers.wait_for_one());
  EXPECT_FALSE(openers.any());
  const auto calls = fakes.calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{"https://example.com/"});
}

TEST(OpenExternalUrl, OpensTheNormalisedFormAsTheOnlyArgument) {
  struct Case {
    std::string url, opened;
  } cases[] = {
      {"HTTPS://EXAMPLE.COM", "https://example.com/"},
      {"  http://Example.com:80/a/../b c?q=ä#Teil\n", "http://example.com/b%20c?q=%C3%A4#Teil"},
      {"https://Bücher.example/", "https://xn--bcher-kva.example/"},
      {"http://127.0.0.1:8090/status", "http://127.0.0.1:8090/status"},
      {"https://example.com/$(id);`x`", "https://example.com/$(id);%60x%60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FakePrograms fakes;
    fakes.install("xdg-open");
    auto result = vantrel::open_external_url(c.url);
    ASSERT_TRUE(result.ok()) << result.error();
    auto calls = wait_for_calls(fakes, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, std::vector<std::string>{c.opened});
  }
}

TEST(OpenExternalUrl, AnswersWithoutWaitingForTheOpener) {
  FakePrograms fakes;
  // Let go of the test runner's output pipe, which the opener inherits.
  fakes.install("xdg-open", "exec >/dev/null 2>&1; sleep 3");
  const auto started = std::chrono::steady_clock::now();
  auto result = vantrel::open_external_url("https://example.com/");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(wait_for_calls(fakes, 1).size(), 1u);
}

TEST(OpenExternalUrl, ReportsAnOpenerThatCannotStart) {
  FakePrograms fakes;  // no xdg-open installed
  auto result = vantrel::open_external_url("https://example.com/");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Externer Browser konnte nicht gestartet werden: No such file or directory (os error 2)");
}

}  // namespace
