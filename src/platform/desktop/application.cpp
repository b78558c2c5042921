/*
 * Runs the application: AppBuilder::run starts GTK, moves the builder's registrations into an
 * App::Impl, wires the command routes and creates the web context, then queues on_ready and enters
 * gtk_main. on_ready runs the extension setups, creates the windows and runs the setup hook, and
 * only then marks the application ready and replays the calls held back until then. App's methods
 * forward to that Impl, which lives until run returns. request_exit ends the loop in stages, and
 * the page-load helpers tell the registered handlers when a load of a window is over.
 */
#include "platform/desktop/application.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/core/fatal.h"
#include "platform/desktop/app_impl.h"
#include "platform/desktop/tray_icon.h"

namespace platform {
namespace {

// Two seconds in microseconds: the longest request_exit waits for answers in flight and for the
// views' flush before it quits the loop.
constexpr gint64 kExitGraceMicros = gint64{2} * G_USEC_PER_SEC;

gboolean on_ready(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  for (Extension& extension : impl->extensions) {
    if (extension.setup) extension.setup(impl->app);
  }
  // Extension setups run first, so they see no window yet; a failure here or in the hook ends the
  // process through fatal, and run never returns.
  if (auto created = impl->create_windows(); !created) fatal("Failed to setup app: " + created.error());
  if (impl->setup) {
    if (auto ok = impl->setup(impl->app); !ok) {
      fatal("Failed to setup app: error encountered during setup hook: " + ok.error());
    }
  }
  impl->ready = true;
  // Calls that arrived while the setup step ran are served now, in order.
  auto waiting = std::move(impl->before_ready);
  for (auto& call : waiting) call();
  return G_SOURCE_REMOVE;
}

}  // namespace

// The extensions go first: their workers (the writer's run time) are
// stopped and waited for while everything they post to still exists. The
// web context and the views may outlive the application: from then on their
// handlers find no application.
App::Impl::~Impl() {
  extensions.clear();
  link.clear();
}

struct AppBuilder::Registrations {
  CommandHandler native_handler;
  std::vector<Extension> extensions;
  SetupHook setup;
  WindowEventHandler window_events;
};

AppBuilder::AppBuilder() : regs_(std::make_unique<Registrations>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  regs_->native_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::extension(Extension extension) {
  regs_->extensions.push_back(std::move(extension));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  regs_->setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  regs_->window_events = std::move(handler);
  return *this;
}

Result<int> AppBuilder::run(AppConfig config) && {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display to start GTK");
  for (const Extension& extension : regs_->extensions) {
    // Checked before anything is built, so an extension can never shadow the framework's own
    // groups, which the route lookup below tries first.
    if (extension.name == "event" || extension.name == "app") {
      return fail("the extension name `" + extension.name + "` belongs to the framework");
    }
  }
  auto impl = std::make_unique<App::Impl>(std::move(config));
  impl->extensions = std::move(regs_->extensions);
  impl->setup = std::move(regs_->setup);
  impl->window_events = std::move(regs_->window_events);
  // The lambdas keep the raw pointer, which stays valid because impl outlives gtk_main and is
  // destroyed only when run returns.
  App::Impl* raw = impl.get();
  raw->event_commands = [raw](App&, CommandCall& call) { return raw->handle_event_command(call); };
  raw->app_commands = [raw](App&, CommandCall& call) { return raw->handle_app_command(call); };
  // With no configured admission, the default is built from the first window's label, or from an
  // empty label when no window is configured.
  raw->routes.admission =
      raw->config.admission
          ? raw->config.admission
          : default_command_admission(raw->config.windows.empty() ? std::string() : raw->config.windows.front().label);
  raw->routes.native = std::move(regs_->native_handler);
  raw->routes.extension = [raw](std::string_view name) -> const CommandHandler* {
    if (name == "event") return &raw->event_commands;
    if (name == "app") return &raw->app_commands;
    for (const Extension& extension : raw->extensions) {
      if (extension.name == name) return &extension.handle;
    }
    return nullptr;
  };
  if (auto ok = impl->create_context(); !ok) return Error{ok.error()};

  // High priority, so setup runs ahead of default-priority sources once gtk_main starts.
  g_idle_add_full(G_PRIORITY_HIGH, on_ready, impl.get(), nullptr);
  impl->running = true;
  gtk_main();
  impl->running = false;
  // When the loop ends with no recorded status, the result is 0.
  return impl->exit_status.value_or(0);
}

// --- App -----------------------------------------------------------------------

bool App::manage_any(std::type_index type, std::shared_ptr<std::any> value) {
  // emplace leaves an existing entry as it is, so the first value of a type stays and the call
  // reports false.
  return impl_->state.emplace(type, std::move(value)).second;
}

std::any* App::state_any(std::type_index type) {
  const auto it = impl_->state.find(type);
  return it == impl_->state.end() ? nullptr : it->second.get();
}

Window* App::window(std::string_view label) {
  Window::Native* native = impl_->find_window(label);
  return native == nullptr ? nullptr : native->handle.get();
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
  for (const EventDelivery& delivery : impl_->events.deliveries(event, EventTarget{})) {
    impl_->deliver(delivery, event, payload);
  }
}

// Outside the loop, stdio is flushed and the process ends at once, skipping destructors. Inside
// it, a repeated call only replaces the status: exit(1) followed by exit(2) ends with 2, and the
// timers are set up once.
void App::request_exit(int status) {
  if (!impl_->running) {
    // No loop to hand the request to: end now.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  impl_->exit_status = status;
  if (impl_->exiting) return;
  impl_->exiting = true;
  // The loop ends once what the current handler handed to WebKit (the
  // answer of the call that asked to exit, say) has reached the page, or
  // after a short grace time at most.
  impl_->exit_deadline = g_get_monotonic_time() + kExitGraceMicros;
  // Polls every 5 ms at low priority. After that, flush_views quits when every page has answered,
  // and a fallback timer quits when the grace time runs out: with 800000 µs left, it fires after
  // 800 ms.
  g_timeout_add_full(
      G_PRIORITY_LOW, 5,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<App::Impl*>(data);
        if (App::Impl::answers_in_flight() > 0 && g_get_monotonic_time() < impl->exit_deadline) {
          return G_SOURCE_CONTINUE;
        }
        impl->flush_views([] { gtk_main_quit(); });
        g_timeout_add_full(
            G_PRIORITY_LOW,
            static_cast<guint>(std::max<gint64>(0, impl->exit_deadline - g_get_monotonic_time()) / 1000),
            [](gpointer) -> gboolean {
              gtk_main_quit();
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      impl_, nullptr);
}

void App::post(std::function<void()> task) {
  // Always queued, also from the main thread, so a task never runs inside
  // the handler that posted it.
  auto* boxed = new std::function<void()>(std::move(task));
  // The boxed task is deleted by the destroy notify once the source is removed after its single
  // run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// On failure the error is returned and no tray is kept.
Result<void> App::add_tray_icon(TrayIconSpec icon_spec) {
  auto tray = TrayIcon::create(std::move(icon_spec), *this, cache_dir());
  if (!tray) return Error{tray.error()};
  impl_->trays.push_back(std::move(tray.value()));
  return {};
}

std::optional<RgbaImage> App::default_window_icon() const { return impl_->config.default_window_icon; }

const AppIdentity& App::identity() const { return impl_->config.identity; }

std::string App::cache_dir() const {
  // The path joins the user cache directory and the identifier; nothing is created here.
  GCharPtr dir(g_build_filename(g_get_user_cache_dir(), impl_->config.identity.identifier.c_str(), nullptr));
  return dir.get();
}

void App::on_file_drop(FileDropHandler handler) { impl_->drop_handlers.push_back(std::move(handler)); }

void App::on_page_load_end(PageLoadEndHandler handler) { impl_->load_end_handlers.push_back(std::move(handler)); }

void App::Impl::end_page_load(const Window::Native& window, std::uint64_t load) {
  // A load of 0 stands for no document, so it is never reported.
  if (load == 0) return;
  for (const auto& handler : load_end_handlers) handler(window.label, load);
}

void App::Impl::end_current_loads(Window::Native& window) {
  end_page_load(window, window.load);
  // The load in progress is reported separately only when it differs. With load 3 and next_load 3
  // there is one call; with 3 and 4 there are two. Afterwards both are 0, so nothing is reported
  // again.
  if (window.next_load != window.load) end_page_load(window, window.next_load);
  window.load = window.next_load = 0;
}

}  // namespace platform
