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
  explicit AsyncRuntime(std::size_t max_threads = 4);
  // Does not wait: a job still running (a write into a FIFO nobody reads)
  // finishes on its own thread, and jobs not yet started are dropped.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void run(std::string key, std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
