#pragma once
// The framework's asynchronous run time: work that must not hold up the GUI
// thread (a scoped extension command's file system work) runs here, on a few
// worker threads. Jobs given the same key run one after another in the order
// they were given, so two writes to one file land in the order the page made
// them; jobs of different keys run side by side.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class AsyncRuntime {
 public:
  // Called with a job's failure text when the job throws; runs on the
  // worker that ran the job.
  using FailureHandler = std::function<void(const std::string&)>;

  explicit AsyncRuntime(std::size_t max_threads = 4);
  // Drops the jobs not yet started and waits for the running ones, so no
  // worker is left to post to an application that is gone. The jobs given
  // here are bounded in time (the writer gives up on a target that takes no
  // bytes), so this wait is too.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // A job that throws ends neither its worker nor the program: the failure
  // goes to `failed` (or, without one, to standard error) and the key's next
  // job runs.
  void run(std::string key, std::function<void()> job, FailureHandler failed = {});

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
