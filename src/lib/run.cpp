#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_context.h"
#include "context/embedded_assets.h"
#include "lib/app_config.h"
#include "lib/desktop_host.h"
#include "lib/tray.h"
#include "lib/window_events.h"
#include "platform/core/fatal.h"
#include "platform/desktop/application.h"
#include "platform/extensions/page_extensions.h"
#include "platform/process/process.h"

namespace vantrel {
namespace {

using platform::fatal;

constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";  // at most 15 characters

#ifdef VANTREL_AUTOMATION
// Test builds only: lets the end-to-end tests reach the start-up failures.
std::string startup_fault() {
  const char* fault = std::getenv("VANTREL_TEST_STARTUP_FAULT");
  return fault == nullptr ? std::string() : std::string(fault);
}
#else
std::string startup_fault() { return {}; }
#endif

struct ContextJob {
  platform::PageAssetTable assets;
  std::optional<AppContext> context;
  std::string failure;
  std::string fault;  // the test build's start-up fault, if any
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    if (job->fault == "context") throw std::runtime_error("start-up fault requested by the test");
    if (job->fault == "context-memory") throw std::bad_alloc();
    job->context.emplace(build_app_context(std::move(job->assets)));
  } catch (const std::bad_alloc&) {
    // Memory ran out: no failure to report, the process ends at once. The
    // line is written without allocating.
    constexpr std::string_view kLine = "memory ran out while building the application context\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine.data(), kLine.size());
    std::abort();
  } catch (const std::exception& error) {
    job->failure = error.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

// Builds the context on its own thread with a large stack and waits for it.
AppContext build_context_on_thread(platform::PageAssetTable assets, const std::string& fault) {
  ContextJob job{std::move(assets), std::nullopt, {}, fault};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  if (status == 0)
    status = fault == "context-thread" ? EAGAIN : pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) fatal("unable to create thread with 8MiB stack: " + platform::system_error_text(status));
  pthread_join(thread, nullptr);
  if (!job.context) {
    for (char& c : job.failure) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    fatal("the generated application context panicked during creation: " + job.failure);
  }
  return std::move(*job.context);
}

}  // namespace

int run() {
  // Before anything else: WebKit reads it when its first view is made. No
  // other thread runs yet, so changing the environment races with nothing.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  const std::string fault = startup_fault();

  platform::AppBuilder builder;
  builder.invoke_handler(handle_native_command);
  for (platform::Extension& extension : platform::page_extensions()) builder.extension(std::move(extension));
  builder.setup(setup_tray).on_window_event(handle_window_event);

  const AppContext context = build_context_on_thread(embedded_page_assets(), fault);
  platform::AppConfig config = make_app_config(context);
  if (fault == "icon") config.default_window_icon.reset();

  platform::Result<int> status = std::move(builder).run(std::move(config));
  if (!status) fatal("failed to run Vantrel Workstation desktop application: " + status.error());
  return status.value();
}

}  // namespace vantrel
