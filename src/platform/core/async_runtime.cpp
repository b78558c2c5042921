#include "platform/core/async_runtime.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Job {
  std::function<void()> work;
  AsyncRuntime::FailureHandler failed;
};

std::string failure_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return std::string("the job failed: ") + error.what();
  } catch (...) {
    return "the job failed with an unknown exception";
  }
}

// Runs one job; whatever it throws, and whatever its failure handler throws,
// stays here.
void run_guarded(Job& job) {
  std::exception_ptr thrown;
  try {
    job.work();
  } catch (...) {
    thrown = std::current_exception();
  }
  if (!thrown) return;
  const std::string text = failure_text(thrown);
  try {
    if (job.failed) {
      job.failed(text);
      return;
    }
  } catch (...) {}
  std::fprintf(stderr, "vantrel: asynchronous %s\n", text.c_str());
}

}  // namespace

struct AsyncRuntime::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Per key, its jobs in order; the front one is running or ready.
  std::map<std::string, std::deque<Job>> chains;
  std::deque<std::string> ready;  // keys whose front job may start
  std::size_t max_threads = 1;
  std::vector<std::thread> threads;
  std::size_t busy = 0;  // threads running a job
  bool stopping = false;

  void work();
};

void AsyncRuntime::State::work() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [&] { return stopping || !ready.empty(); });
    if (stopping) return;
    const std::string key = std::move(ready.front());
    ready.pop_front();
    auto chain = chains.find(key);
    Job job = std::move(chain->second.front());
    ++busy;
    lock.unlock();
    run_guarded(job);
    job = Job{};
    lock.lock();
    --busy;
    if (stopping) return;
    chain = chains.find(key);
    chain->second.pop_front();
    if (chain->second.empty())
      chains.erase(chain);
    else
      ready.push_back(key);
  }
}

AsyncRuntime::AsyncRuntime(std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

AsyncRuntime::~AsyncRuntime() {
  std::vector<std::thread> threads;
  std::map<std::string, std::deque<Job>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped = std::move(state_->chains);
    state_->ready.clear();
    threads = std::move(state_->threads);
  }
  state_->wake.notify_all();
  // The jobs not started go first (what they hold may be what a running
  // job waits for), then the running ones are waited for.
  dropped.clear();
  for (std::thread& thread : threads) {
    // The last owner may be a job on a worker; that worker cannot wait for
    // itself and ends once its job returns.
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();
    else
      thread.join();
  }
}

void AsyncRuntime::run(std::string key, std::function<void()> job, FailureHandler failed) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) return;
  auto& chain = s.chains[key];
  chain.push_back(Job{std::move(job), std::move(failed)});
  // A key with a job already queued or running waits its turn behind it.
  if (chain.size() > 1) return;
  s.ready.push_back(std::move(key));
  // Each thread not running a job takes one ready key before it waits again.
  if (s.threads.size() - s.busy < s.ready.size() && s.threads.size() < s.max_threads) {
    s.threads.emplace_back([state = state_] { state->work(); });
  }
  s.wake.notify_one();
}

}  // namespace platform
