#include "gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "asset_scheme.hpp"
#include "cookie_store.hpp"
#include "downloads.hpp"
#include "navigation_guard.hpp"
#include "platform_webview.hpp"
#include "web_window.hpp"
#include "weft/gtk/gtk.hpp"

namespace weft::gtk {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer job) {
  (*static_cast<Job*>(job))();
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer job) {
  delete static_cast<Job*>(job);
}

base::Result<void> failed_to_send() {
  return base::unexpected(std::string(kFailedToSend));
}

// Requests find their window through their web view, so the scheme, registered
// once per process, depends on no backend object.
std::optional<std::optional<Asset>> asset_for(WebKitWebView* view, std::string_view path) {
  WebWindow* window = view == nullptr ? nullptr : WebWindow::of(view);
  if (window == nullptr) return std::nullopt;
  return window->asset(path);
}

}  // namespace

std::shared_ptr<Backend> make_backend() {
  return std::make_shared<GtkBackend>();
}

GtkBackend::GtkBackend() : ui_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
  // GTK objects may only be touched on the UI thread; from elsewhere, at the
  // process's end, the windows are left to the system.
  if (!on_ui_thread()) {
    for (auto& entry : windows_) static_cast<void>(entry.second.release());
  }
  windows_.clear();
}

int GtkBackend::run(BackendHost& host) {
  ui_thread_ = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "weft: can't open the display\n");
    ended_ = true;
    return 1;
  }
  host_ = &host;
  register_asset_scheme(asset_for);
  guard_ = NavigationGuard::start([this](std::uint64_t page, std::string_view uri, bool redirect) {
    for (auto& entry : windows_) {
      WebWindow& window = *entry.second;
      if (webkit_web_view_get_page_id(window.web_view()) == page) {
        return window.judge_request(uri, redirect);
      }
    }
    // No window of ours shows that page.
    return false;
  });
  keep_cookies();
  handle_downloads();
  {
    std::lock_guard lock(loop_mutex_);
    if (quit_early_) {
      ended_ = true;
      return exit_code_;
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
  }
  schedule(0, [&host] { host.loop_ready(); });
  g_main_loop_run(loop_);
  {
    std::lock_guard lock(loop_mutex_);
    ended_ = true;
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  return exit_code_;
}

bool GtkBackend::schedule(guint after_ms, Job job) {
  if (ended_) return false;
  auto* owned = new Job(std::move(job));
  // G_PRIORITY_DEFAULT, not the idle priority: posted work must not starve
  // behind redraws.
  if (after_ms == 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, owned, drop_job);
  } else {
    g_timeout_add_full(G_PRIORITY_DEFAULT, after_ms, run_job, owned, drop_job);
  }
  return true;
}

bool GtkBackend::post(Job job) {
  return schedule(0, std::move(job));
}

void GtkBackend::post_after(std::chrono::nanoseconds after, Job job) {
  const std::int64_t count = after.count() <= 0 ? 0 : (after.count() + 999'999) / 1'000'000;
  const std::int64_t limit = std::numeric_limits<guint>::max();
  schedule(static_cast<guint>(count > limit ? limit : count), std::move(job));
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  std::lock_guard lock(loop_mutex_);
  if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
  } else {
    quit_early_ = true;
  }
}

bool GtkBackend::on_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_.load();
}

WebWindow* GtkBackend::find(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

base::Result<void> GtkBackend::create_window(const WindowBuilder::Settings& settings,
                                             const std::string& invoke_key) {
  if (host_ == nullptr || ended_) {
    return base::unexpected(std::string("the event loop isn't running"));
  }
  if (find(settings.label) != nullptr) {
    return base::unexpected("a window labelled " + settings.label + " exists already");
  }
  windows_.emplace(settings.label,
                   std::make_unique<WebWindow>(*this, *host_, settings, invoke_key));
  return {};
}

void GtkBackend::window_destroyed(std::string label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // Forgotten first: when the host hears of it, the window is gone here too.
  auto window = std::move(found->second);
  windows_.erase(found);
  window.reset();
  if (host_ != nullptr) host_->destroyed(label);
}

void GtkBackend::use_dark_theme() {
  if (dark_theme_) return;
  dark_theme_ = true;
  // The switch makes GTK load its theme again, some 30 ms of the UI thread. As
  // a job of default priority it runs once the window that asked has been shown
  // (a high-priority job) and its map has gone to the server, before GTK draws
  // its first frame, and while the web process starts.
  schedule(0, [] {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  });
}

base::Result<void> GtkBackend::window_op(std::string_view label, WindowOp op) {
  WebWindow* window = find(label);
  if (window == nullptr) return failed_to_send();
  switch (op) {
    case WindowOp::Minimize:
      window->minimize();
      break;
    case WindowOp::Unminimize:
      window->unminimize();
      break;
    case WindowOp::Maximize:
      window->maximize();
      break;
    case WindowOp::Unmaximize:
      window->unmaximize();
      break;
    case WindowOp::Show:
      window->show();
      break;
    case WindowOp::Hide:
      window->hide();
      break;
    case WindowOp::SetFocus:
      window->focus();
      break;
    case WindowOp::Close: {
      const std::string name(label);
      // The host's answer may take time and work; look the window up again.
      if (host_->close_requested(name)) {
        if (WebWindow* still = find(name)) still->destroy();
      }
      break;
    }
    case WindowOp::Destroy:
      window->destroy();
      break;
    case WindowOp::StartDragging:
      window->start_dragging();
      break;
  }
  return {};
}

base::Result<WindowState> GtkBackend::window_state(std::string_view label) {
  WebWindow* window = find(label);
  if (window == nullptr) return base::unexpected(std::string(kFailedToReceive));
  return window->state();
}

base::Result<void> GtkBackend::set_geometry(std::string_view label,
                                            std::optional<std::pair<int, int>> position,
                                            std::optional<Size> size) {
  WebWindow* window = find(label);
  if (window == nullptr) return failed_to_send();
  window->set_geometry(position, size);
  return {};
}

base::Result<std::string> GtkBackend::webview_url(std::string_view label) {
  WebWindow* window = find(label);
  if (window == nullptr) return base::unexpected(std::string(kFailedToReceive));
  return window->url();
}

base::Result<void> GtkBackend::eval(std::string_view label, const std::string& script) {
  WebWindow* window = find(label);
  if (window == nullptr) return failed_to_send();
  window->eval(script);
  return {};
}

bool GtkBackend::take_user_activation(std::string_view label) {
  WebWindow* window = find(label);
  return window != nullptr && window->take_user_activation();
}

base::Result<void> GtkBackend::with_webview(std::string_view label,
                                            const std::function<void(PlatformWebview&)>& callback) {
  WebWindow* window = find(label);
  if (window == nullptr) return failed_to_send();
  GtkPlatformWebview webview(window->web_view());
  callback(webview);
  return {};
}

}  // namespace weft::gtk
