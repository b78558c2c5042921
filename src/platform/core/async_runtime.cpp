#include "platform/core/async_runtime.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

struct AsyncRuntime::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Per key, its jobs in order; the front one is running or ready.
  std::map<std::string, std::deque<std::function<void()>>> chains;
  std::deque<std::string> ready;  // keys whose front job may start
  std::size_t max_threads = 1;
  std::size_t threads = 0;
  std::size_t busy = 0;  // threads running a job
  bool stopping = false;

  static void work(const std::shared_ptr<State>& self);
};

void AsyncRuntime::State::work(const std::shared_ptr<State>& self) {
  State& s = *self;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return s.stopping || !s.ready.empty(); });
    if (s.stopping) break;
    const std::string key = std::move(s.ready.front());
    s.ready.pop_front();
    auto chain = s.chains.find(key);
    std::function<void()> job = std::move(chain->second.front());
    ++s.busy;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    --s.busy;
    if (s.stopping) break;
    chain = s.chains.find(key);
    chain->second.pop_front();
    if (chain->second.empty())
      s.chains.erase(chain);
    else
      s.ready.push_back(key);
  }
  --s.threads;
}

AsyncRuntime::AsyncRuntime(std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

AsyncRuntime::~AsyncRuntime() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->chains.clear();
  state_->ready.clear();
  state_->wake.notify_all();
}

void AsyncRuntime::run(std::string key, std::function<void()> job) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) return;
  auto& chain = s.chains[key];
  chain.push_back(std::move(job));
  // A key with a job already queued or running waits its turn behind it.
  if (chain.size() > 1) return;
  s.ready.push_back(std::move(key));
  // Each thread not running a job takes one ready key before it waits again.
  if (s.threads - s.busy < s.ready.size() && s.threads < s.max_threads) {
    ++s.threads;
    std::thread([state = state_] { State::work(state); }).detach();
  }
  s.wake.notify_one();
}

}  // namespace platform
