#include "platform/core/async_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the jobs of one test share: a lock, a signal and waits with a deadline.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;

  template <typename Change>
  void update(Change change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
  template <typename Done>
  bool wait_for(Done done, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
};

TEST(AsyncRuntimeTest, JobsOfOneKeyRunOneAtATimeInTheirOrder) {
  platform::AsyncRuntime runtime(4);
  Shared shared;
  std::vector<int> order;
  int running = 0, most_running = 0;
  constexpr int kJobs = 200;
  for (int i = 0; i < kJobs; ++i) {
    runtime.run("notes.md", [&, i] {
      shared.update([&] { most_running = std::max(most_running, ++running); });
      shared.update([&] {
        --running;
        order.push_back(i);
      });
    });
  }
  ASSERT_TRUE(shared.wait_for([&] { return order.size() == kJobs; }));
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(most_running, 1);
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

// The first job waits for the second, which only a second worker can run.
TEST(AsyncRuntimeTest, JobsOfOtherKeysRunSideBySide) {
  platform::AsyncRuntime runtime(2);
  Shared shared;
  bool second_started = false, first_saw_it = false, first_done = false;
  runtime.run("a.md", [&] {
    const bool saw = shared.wait_for([&] { return second_started; });
    shared.update([&] {
      first_saw_it = saw;
      first_done = true;
    });
  });
  runtime.run("b.md", [&] { shared.update([&] { second_started = true; }); });
  ASSERT_TRUE(shared.wait_for([&] { return first_done; }, 30s));
  std::lock_guard lock(shared.mutex);
  EXPECT_TRUE(first_saw_it);
}

// Jobs of many keys, held until the test lets them go: no more start at
// once, and no more threads run them, than the cap allows.
TEST(AsyncRuntimeTest, NeverRunsMoreThreadsThanItsCap) {
  constexpr std::size_t kCap = 2, kJobs = 64;
  platform::AsyncRuntime runtime(kCap);
  Shared shared;
  bool released = false;
  std::size_t started = 0, finished = 0;
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < kJobs; ++i) {
    runtime.run("file-" + std::to_string(i), [&] {
      shared.update([&] {
        ++started;
        threads.insert(std::this_thread::get_id());
      });
      shared.wait_for([&] { return released; });
      shared.update([&] { ++finished; });
    });
  }
  ASSERT_TRUE(shared.wait_for([&] { return started >= kCap; }));
  // A runtime past its cap starts a third job within this time.
  EXPECT_FALSE(shared.wait_for([&] { return started > kCap; }, 300ms));
  shared.update([&] { released = true; });
  ASSERT_TRUE(shared.wait_for([&] { return finished == kJobs; }));
  std::lock_guard lock(shared.mutex);
  EXPECT_LE(threads.size(), kCap);
}

// A throw is that job's failure, handed to its handler (or reported on
// standard error); the worker, the key's next job and the program go on.
TEST(AsyncRuntimeTest, AFailingJobIsReportedAndTheNextOneRuns) {
  platform::AsyncRuntime runtime(1);
  Shared shared;
  std::vector<std::string> failures;
  bool next_ran = false;
  runtime.run(
      "export.md", [] { throw std::runtime_error("disk on fire"); },
      [&](const std::string& text) { shared.update([&] { failures.push_back(text); }); });
  runtime.run(
      "export.md", [] { throw 42; },
      [&](const std::string& text) { shared.update([&] { failures.push_back(text); }); });
  runtime.run("export.md", [] { throw std::logic_error("nobody listens"); });
  runtime.run(
      "export.md", [] { throw std::runtime_error("first"); },
      [](const std::string&) { throw std::runtime_error("the handler fails too"); });
  runtime.run("export.md", [&] { shared.update([&] { next_ran = true; }); });
  ASSERT_TRUE(shared.wait_for([&] { return next_ran; }));
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(failures,
            (std::vector<std::string>{"the job failed: disk on fire", "the job failed with an unknown exception"}));
}

// The run time's end waits for the job that runs (its worker would post to
// an application that is gone) and drops the jobs not yet started.
TEST(AsyncRuntimeTest, ShutdownWaitsForTheRunningJobAndDropsTheQueuedOnes) {
  auto runtime = std::make_unique<platform::AsyncRuntime>(1);
  Shared shared;
  bool started = false, dropped = false, returned = false, finished = false, queued_ran = false;
  runtime->run("slow.fifo", [&] {
    shared.update([&] { started = true; });
    // Dropping the queued job shows the shutdown has begun; a shutdown that
    // does not wait returns before this job ends.
    shared.wait_for([&] { return dropped; });
    shared.wait_for([&] { return returned; }, 200ms);
    shared.update([&] { finished = true; });
  });
  struct OnDrop {
    Shared* shared;
    bool* dropped;
    ~OnDrop() {
      if (shared) shared->update([&] { *dropped = true; });
    }
  };
  std::shared_ptr<OnDrop> guard(new OnDrop{&shared, &dropped});
  runtime->run("other.md", [&, guard = std::move(guard)] { shared.update([&] { queued_ran = true; }); });
  ASSERT_TRUE(shared.wait_for([&] { return started; }));

  runtime.reset();
  bool finished_when_returned = false;
  shared.update([&] {
    finished_when_returned = finished;
    returned = true;
  });
  EXPECT_TRUE(finished_when_returned);
  std::lock_guard lock(shared.mutex);
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(queued_ran);
}

}  // namespace
