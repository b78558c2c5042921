/*
 * Checks how service state is read through systemctl. background_mode_from_cpu_weight reads on
 * only for a successful run whose output, after Unicode trimming, is an optionally plus-signed
 * decimal of at most ten. get_background_mode and service_active run against a systemctl script
 * from FakePrograms, and the recorded calls confirm the exact arguments sent.
 */
#include "service/service_status.h"

#include <gtest/gtest.h>

#include "fake_programs.h"

namespace {

using vantrel::testing::FakePrograms;
using vantrel::testing::RecordedCall;

TEST(BackgroundModeReading, IsOnForAnUnsignedWeightOfAtMostTen) {
  struct Case {
    bool exited_successfully;
    std::string output;
    bool on;
  } cases[] = {
      {true, "10\n", true},
      {true, " 7\n", true},
      {true, "+5", true},
      {true, "007", true},
      {true, "0", true},
      {true, "11", false},
      {true, "100\n", false},
      {true, "", false},
      {true, "\n", false},
      {true, "-1", false},
      {true, "+", false},
      {true, "++5", false},
      {true, "1 0", false},
      {true, "5ms", false},
      {true, "[not set]", false},
      {true, "18446744073709551615", false},  // fits, but is far above ten
      {true, "18446744073709551616", false},  // beyond 64 bits
      {true, "00000000000000000000000000000005", true},
      {true,
       "\xA0"
       "5",
       false},  // not UTF-8
      {true,
       "\xC2\xA0"
       "5\xE3\x80\x80",
       true},                 // Unicode white space around it
      {false, "5\n", false},  // failed run, whatever it printed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.exited_successfully << " '" << c.output << "'");
    // The 32-digit string with leading zeros must read as five and be on, while the 20-digit value
    // just past 64 bits must read as too large and be off, not wrap to something small.
    EXPECT_EQ(vantrel::background_mode_from_cpu_weight(c.exited_successfully, c.output), c.on);
  }
}

TEST(GetBackgroundMode, AsksSystemctlForTheMainUnitsCpuWeight) {
  FakePrograms fakes;
  // Before any install the program path is missing, and that reads as off.
  EXPECT_FALSE(vantrel::get_background_mode()) << "systemctl missing";

  fakes.install("systemctl", "echo 10");
  EXPECT_TRUE(vantrel::get_background_mode());
  fakes.install("systemctl", "echo 10; exit 1");
  EXPECT_FALSE(vantrel::get_background_mode());
  fakes.install("systemctl", "echo 11");
  EXPECT_FALSE(vantrel::get_background_mode());

  const std::vector<std::string> query{"show", "vantrel.service", "--property=CPUWeight", "--value"};
  for (const RecordedCall& call : fakes.calls("systemctl")) EXPECT_EQ(call.arguments, query);
  // The missing program leaves no record, while each of the three installed runs leaves one, which
  // makes three.
  EXPECT_EQ(fakes.calls("systemctl").size(), 3u);
}

TEST(ServiceActive, IsTrueExactlyForExitStatusZero) {
  FakePrograms fakes;
  EXPECT_FALSE(vantrel::service_active("vantrel.service")) << "systemctl missing";

  // $3 is the unit name after is-active and --quiet, so the script succeeds only for
  // vantrel.service.
  fakes.install("systemctl", "[ \"$3\" = vantrel.service ]");
  EXPECT_TRUE(vantrel::service_active("vantrel.service"));
  EXPECT_FALSE(vantrel::service_active("vantrel-api.service"));
  // Death by a signal gives no exit status zero, so the unit reads as inactive.
  fakes.install("systemctl", "kill -KILL $$");
  EXPECT_FALSE(vantrel::service_active("vantrel.service"));

  const auto calls = fakes.calls("systemctl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"is-active", "--quiet", "vantrel-api.service"}));
}

}  // namespace
