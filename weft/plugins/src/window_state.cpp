#include "weft/plugins/window_state.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "weft/backend.hpp"

namespace weft::plugins {

namespace {

// What is kept per window label, as ".window-state.json" holds it:
//   {"main": {"width": 1440, "height": 900, "x": 240, "y": 50, "maximized": false}}
// with only the kinds of state the plug-in was given. Size and position are those
// of the window when it was last neither maximized nor minimized, so that a
// maximized window comes back maximized over its own normal geometry.
class WindowStatePlugin : public Plugin {
 public:
  WindowStatePlugin(std::uint32_t flags, std::string file_name)
      : flags_(flags), file_name_(std::move(file_name)) {}

  std::string_view name() const override { return "window-state"; }

  base::Result<void> initialize(App& app) override {
    if (auto folder = app.config_dir()) path_ = *folder / file_name_;
    if (path_) {
      auto text = read_file(*path_);
      auto saved = nlohmann::json::parse(text.value_or(""), nullptr, false);
      // A missing or damaged file only means that nothing is restored.
      if (saved.is_object()) saved_ = std::move(saved);
    }
    return {};
  }

  void window_created(Window& window) override {
    auto found = saved_.find(window.label());
    if (found == saved_.end() || !found->is_object()) return;
    const auto& entry = *found;
    if (auto width = number(entry, "width"), height = number(entry, "height");
        (flags_ & kSize) && width && height && *width > 0 && *height > 0) {
      static_cast<void>(window.set_inner_size(Size{*width, *height}));
    }
    if (auto x = number(entry, "x"), y = number(entry, "y"); (flags_ & kPosition) && x && y) {
      static_cast<void>(window.set_position(static_cast<int>(*x), static_cast<int>(*y)));
    }
    if (auto maximized = entry.find("maximized");
        (flags_ & kMaximized) && maximized != entry.end() && maximized->is_boolean() &&
        maximized->get<bool>()) {
      static_cast<void>(window.maximize());
    }
  }

  void window_event(Window& window, const WindowEvent& event) override {
    if (std::holds_alternative<Moved>(event) || std::holds_alternative<Resized>(event)) {
      note(window);
      // Read again once the window has settled: while a window manager
      // maximizes a window, its moves and resizes come before it says
      // "maximized" and must not pass for the normal geometry.
      const auto generation = ++settling_[window.label()];
      window.app().backend().post_after(kSettle, [this, window, generation] {
        if (settling_[window.label()] != generation) return;
        remember(window);
        save();
      });
    } else if (std::holds_alternative<CloseRequested>(event)) {
      remember(window);
      save();
    } else if (std::holds_alternative<Destroyed>(event)) {
      seen_.erase(window.label());
      save();
    }
  }

  void run_event(App&, const RunEvent& event) override {
    if (!std::holds_alternative<RunReady>(event)) save();
  }

 private:
  static std::optional<double> number(const nlohmann::json& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }

  struct Geometry {
    int x, y;
    double width, height;
  };

  static std::optional<Geometry> geometry_of(const Window& window) {
    auto position = window.position();
    auto size = window.inner_size();
    if (!position || !size) return std::nullopt;
    return Geometry{position->first, position->second, size->width, size->height};
  }

  // A geometry the window had when a move or resize came, while it didn't look
  // maximized: a candidate for its normal geometry.
  void note(const Window& window) {
    auto maximized = window.is_maximized();
    auto minimized = window.is_minimized();
    auto geometry = geometry_of(window);
    if (!maximized || !minimized || *maximized || *minimized || !geometry) return;
    auto& seen = seen_[window.label()];
    if (seen.size() == kCandidates) seen.erase(seen.begin());
    seen.push_back(*geometry);
  }

  void remember(const Window& window) {
    auto maximized = window.is_maximized();
    auto minimized = window.is_minimized();
    auto visible = window.is_visible();
    auto now = geometry_of(window);
    auto seen = std::move(seen_[window.label()]);
    seen_.erase(window.label());
    if (!maximized || !minimized || !visible || !*visible || !now) return;
    std::optional<Geometry> normal;
    if (!*maximized && !*minimized) {
      normal = now;
    } else if (*maximized) {
      // The last geometry seen that is neither the maximized place nor size.
      for (auto it = seen.rbegin(); it != seen.rend() && !normal; ++it) {
        if ((it->x != now->x || it->y != now->y) &&
            (it->width != now->width || it->height != now->height)) {
          normal = *it;
        }
      }
    }
    nlohmann::json entry = saved_.value(window.label(), nlohmann::json::object());
    if (!entry.is_object()) entry = nlohmann::json::object();
    if (flags_ & kMaximized) entry["maximized"] = *maximized;
    if (normal && (flags_ & kSize)) {
      entry["width"] = normal->width;
      entry["height"] = normal->height;
    }
    if (normal && (flags_ & kPosition)) {
      entry["x"] = normal->x;
      entry["y"] = normal->y;
    }
    if (saved_[window.label()] != entry) {
      saved_[window.label()] = std::move(entry);
      dirty_ = true;
    }
  }

  void save() {
    if (!dirty_ || !path_) return;
    // Saving may fail (a read-only folder): the windows are none the worse.
    if (replace_file(*path_, saved_.dump(2) + "\n")) dirty_ = false;
  }

  static constexpr std::chrono::milliseconds kSettle{300};
  static constexpr std::size_t kCandidates = 16;

  std::uint32_t flags_;
  std::map<std::string, std::uint64_t> settling_;      // moves and resizes seen, by label
  std::map<std::string, std::vector<Geometry>> seen_;  // since the last reading, by label
  std::string file_name_;
  std::optional<std::filesystem::path> path_;
  nlohmann::json saved_ = nlohmann::json::object();
  bool dirty_ = false;
};

}  // namespace

std::unique_ptr<Plugin> window_state(std::uint32_t flags, std::string file_name) {
  return std::make_unique<WindowStatePlugin>(flags, std::move(file_name));
}

}  // namespace weft::plugins
