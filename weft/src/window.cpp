/*
 * Gives the app's windows a handle made of only the app and a label, and sends each action on it
 * to the backend. Changes go through send, which runs the work at once on the UI thread and posts
 * it from any other, or through post, which always queues it. The label is checked against the
 * app's window table when the call is made and again when queued work runs. State reads answer
 * only on the UI thread. WindowBuilder gathers settings, and build reserves the label, creates the
 * backend window, undoes the reservation if creation fails, and then tells each plugin.
 */
#include "weft/window.hpp"

#include "core.hpp"

namespace weft {

namespace {

using Work = std::function<base::Result<void>(Backend&)>;

// Every failed change returns the same kFailedToSend text, so callers cannot tell a missing window
// from a refused post or a failed backend call.
base::Result<void> failed_to_send() {
  return base::unexpected(std::string(kFailedToSend));
}

template <class T>
base::Result<T> failed_to_receive() {
  return base::unexpected(std::string(kFailedToReceive));
}

// Work posted for a window that is gone by the time it runs does nothing.
bool post_work(App::Impl& impl, const std::string& label, Work work) {
  // The lambda holds a shared_ptr to Impl, so the app state stays alive until the queued work
  // runs. The bool returned only says whether the backend took the post.
  return impl.backend->post([app = impl.shared_from_this(), label, work = std::move(work)] {
    // The window may close between posting and running, so it is checked again here. The work's
    // result is dropped because the caller has already returned.
    if (app->window_exists(label)) (void)work(*app->backend);
  });
}

// At once on the UI thread, posted from any other.
base::Result<void> send(const Window& window, Work work) {
  auto& impl = App::Impl::of(window.app());
  if (!impl.window_exists(window.label())) return failed_to_send();
  if (impl.backend->on_ui_thread()) {
    // Only on the UI thread does a failure inside the work reach the caller.
    if (!work(*impl.backend)) return failed_to_send();
    return {};
  }
  // From another thread, success means the work was queued, not that it worked.
  if (!post_work(impl, window.label(), std::move(work))) return failed_to_send();
  return {};
}

// Through the event loop even on the UI thread.
base::Result<void> post(const Window& window, Work work) {
  auto& impl = App::Impl::of(window.app());
  if (!impl.window_exists(window.label())) return failed_to_send();
  if (!post_work(impl, window.label(), std::move(work))) return failed_to_send();
  return {};
}

base::Result<void> send_op(const Window& window, WindowOp op) {
  return send(window, [label = window.label(), op](Backend& backend) {
    return backend.window_op(label, op);
  });
}

// State reads answer on the UI thread only: a worker asks through on_ui().
base::Result<WindowState> read_state(const Window& window) {
  auto& impl = App::Impl::of(window.app());
  // A call from a worker fails at once and never blocks waiting on the UI thread.
  if (!impl.backend->on_ui_thread() || !impl.window_exists(window.label())) {
    return failed_to_receive<WindowState>();
  }
  auto state = impl.backend->window_state(window.label());
  if (!state) return failed_to_receive<WindowState>();
  return state;
}

}  // namespace

// All leading slashes are removed. For example, "//img/a.png" gives kAssetScheme +
// "://localhost/img/a.png", and an empty path gives the bare "://localhost/" form.
std::string asset_url(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(kAssetScheme) + "://localhost/" + std::string(path);
}

// A Window can outlive its window. Once the label leaves the app's table, every call on it fails
// or returns false.
Window::Window(const App& app, std::string label) : app_(app), label_(std::move(label)) {}

bool Window::exists() const {
  return App::Impl::of(app_).window_exists(label_);
}

base::Result<url::Url> Window::url() const {
  auto& impl = App::Impl::of(app_);
  if (!impl.backend->on_ui_thread() || !impl.window_exists(label_)) {
    return failed_to_receive<url::Url>();
  }
  // The URL comes from the app's own page_url record, not from the backend.
  return impl.page_url(label_);
}

base::Result<void> Window::eval(std::string script) const {
  return send(*this, [label = label_, script = std::move(script)](Backend& backend) {
    return backend.eval(label, script);
  });
}

base::Result<void> Window::minimize() const {
  return send_op(*this, WindowOp::Minimize);
}
base::Result<void> Window::unminimize() const {
  return send_op(*this, WindowOp::Unminimize);
}
base::Result<void> Window::maximize() const {
  return send_op(*this, WindowOp::Maximize);
}
base::Result<void> Window::unmaximize() const {
  return send_op(*this, WindowOp::Unmaximize);
}
base::Result<void> Window::show() const {
  return send_op(*this, WindowOp::Show);
}
base::Result<void> Window::hide() const {
  return send_op(*this, WindowOp::Hide);
}
base::Result<void> Window::set_focus() const {
  return send_op(*this, WindowOp::SetFocus);
}
// False covers three cases: a call off the UI thread, a missing window, and no activation from the
// backend. The caller cannot tell them apart.
bool Window::take_user_activation() const {
  auto& impl = App::Impl::of(app_);
  if (!impl.backend->on_ui_thread() || !impl.window_exists(label_)) return false;
  return impl.backend->take_user_activation(label_);
}

base::Result<void> Window::start_dragging() const {
  return send_op(*this, WindowOp::StartDragging);
}

base::Result<void> Window::close() const {
  // Close and destroy always go through the event loop, unlike the other window ops that use send.
  return post(*this, [label = label_](Backend& backend) {
    return backend.window_op(label, WindowOp::Close);
  });
}

base::Result<void> Window::destroy() const {
  return post(*this, [label = label_](Backend& backend) {
    return backend.window_op(label, WindowOp::Destroy);
  });
}

base::Result<bool> Window::is_maximized() const {
  // Each getter does its own full state read, so two getters called one after the other may see
  // different snapshots.
  auto state = read_state(*this);
  if (!state) return base::unexpected(state.error());
  return state->maximized;
}

base::Result<bool> Window::is_minimized() const {
  auto state = read_state(*this);
  if (!state) return base::unexpected(state.error());
  return state->minimized;
}

base::Result<bool> Window::is_visible() const {
  auto state = read_state(*this);
  if (!state) return base::unexpected(state.error());
  return state->visible;
}

base::Result<std::pair<int, int>> Window::position() const {
  auto state = read_state(*this);
  if (!state) return base::unexpected(state.error());
  return std::pair{state->x, state->y};
}

base::Result<Size> Window::inner_size() const {
  auto state = read_state(*this);
  if (!state) return base::unexpected(state.error());
  return state->inner_size;
}

base::Result<void> Window::set_position(int x, int y) const {
  return send(*this, [label = label_, x, y](Backend& backend) {
    // Only the position is passed; the size argument is nullopt.
    return backend.set_geometry(label, std::pair{x, y}, std::nullopt);
  });
}

base::Result<void> Window::set_inner_size(Size size) const {
  return send(*this, [label = label_, size](Backend& backend) {
    return backend.set_geometry(label, std::nullopt, size);
  });
}

base::Result<void> Window::with_webview(std::function<void(PlatformWebview&)> callback) const {
  return send(*this, [label = label_, callback = std::move(callback)](Backend& backend) {
    return backend.with_webview(label, callback);
  });
}

// Every other setting keeps its default until a builder method sets it.
WindowBuilder::WindowBuilder(const App& app, std::string label, std::string first_url) : app_(app) {
  settings_.label = std::move(label);
  settings_.first_url = std::move(first_url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  settings_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(Size size) {
  settings_.inner_size = size;
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(Size size) {
  settings_.min_inner_size = size;
  return *this;
}
WindowBuilder& WindowBuilder::center() {
  settings_.centered = true;
  return *this;
}
WindowBuilder& WindowBuilder::theme(Theme theme) {
  settings_.theme = theme;
  return *this;
}
WindowBuilder& WindowBuilder::background_color(Rgba color) {
  settings_.background_color = color;
  return *this;
}
WindowBuilder& WindowBuilder::webview_background_color(Rgba color) {
  settings_.webview_background_color = color;
  return *this;
}
WindowBuilder& WindowBuilder::decorations(bool on) {
  settings_.decorations = on;
  return *this;
}
WindowBuilder& WindowBuilder::drag_drop_handler(bool on) {
  settings_.drag_drop_handler = on;
  return *this;
}
WindowBuilder& WindowBuilder::initialization_script(std::string script) {
  // Each call adds another script, and earlier ones are kept in order. The filter and callback
  // setters below replace any earlier value.
  settings_.initialization_scripts.push_back(std::move(script));
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationFilter filter) {
  settings_.navigation_filter = std::move(filter);
  return *this;
}
WindowBuilder& WindowBuilder::on_new_window(NewWindowFilter filter) {
  settings_.new_window_filter = std::move(filter);
  return *this;
}
WindowBuilder& WindowBuilder::on_page_load(PageLoadCallback callback) {
  settings_.page_load = std::move(callback);
  return *this;
}

base::Result<Window> WindowBuilder::build() {
  auto& impl = App::Impl::of(app_);
  // Builds from any other thread are refused before anything is reserved.
  if (!impl.backend->on_ui_thread()) {
    return base::unexpected(std::string("windows are built on the UI thread"));
  }
  const std::string label = settings_.label;
  // The app's default icon is used only when no icon was set.
  if (!settings_.icon) settings_.icon = impl.context.default_icon;
  {
    std::lock_guard lock(impl.windows_mutex);
    // The label is reserved under the lock before the backend window exists, so window_exists
    // reports it during creation. A duplicate label fails with nothing else changed.
    if (!impl.windows.emplace(label, settings_).second) {
      return base::unexpected("a window labelled " + label + " exists already");
    }
  }
  // If creation fails, the reserved entry is removed so the label can be used again.
  auto created = impl.backend->create_window(settings_, impl.invoke_key);
  if (!created) {
    std::lock_guard lock(impl.windows_mutex);
    impl.windows.erase(label);
    return base::unexpected(created.error());
  }
  Window window(app_, label);
  // Plugins hear about the window only after the backend has created it.
  for (auto& plugin : impl.plugins) plugin->window_created(window);
  return window;
}

}  // namespace weft
