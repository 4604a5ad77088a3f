#include "weft/plugins/window_state.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "files.hpp"
#include "json/json.hpp"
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
      // A missing or damaged file only means that nothing is restored. The
      // reader's nesting limit keeps every later copy and write of the state
      // shallow, whatever the file held.
      auto saved = json::Document::parse(base::read_regular_file(*path_).value_or(""));
      if (saved && saved->root().is_object()) saved_ = std::move(*saved).take_root();
    }
    return {};
  }

  void window_created(Window& window) override {
    auto found = saved_.find(window.label());
    if (found == saved_.end()) return;
    const std::optional<Saved> saved = read_saved(*found);
    // One value out of range or of the wrong type: the file isn't ours to trust
    // for this window, which opens as if nothing was saved.
    if (!saved) return;
    if ((flags_ & kSize) && saved->size) static_cast<void>(window.set_inner_size(*saved->size));
    if ((flags_ & kPosition) && saved->position) {
      static_cast<void>(window.set_position(saved->position->first, saved->position->second));
    }
    if ((flags_ & kMaximized) && saved->maximized) static_cast<void>(window.maximize());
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

  void run_event(App& app, const RunEvent& event) override {
    if (std::holds_alternative<RunReady>(event)) return;
    // An app that ends with windows open (asked to exit, or by a signal) keeps
    // their geometry as closing them would have, the last move or resize
    // included even before it settled.
    if (std::holds_alternative<RunExitRequested>(event)) {
      for (const Window& window : app.windows()) remember(window);
    }
    save();
  }

 private:
  // What one window's entry restores; a kind left out of the entry is absent.
  struct Saved {
    std::optional<Size> size;
    std::optional<std::pair<int, int>> position;
    bool maximized = false;
  };

  // The entry's values, each checked for its type and range; nothing when any
  // of them fails. Other keys are left alone.
  static std::optional<Saved> read_saved(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto width = entry.find("width"), height = entry.find("height");
    const auto x = entry.find("x"), y = entry.find("y");
    const auto maximized = entry.find("maximized");
    const auto end = entry.end();
    if ((width != end && !is_extent(*width)) || (height != end && !is_extent(*height)) ||
        (x != end && !is_coordinate(*x)) || (y != end && !is_coordinate(*y)) ||
        (maximized != end && !maximized->is_boolean())) {
      return std::nullopt;
    }
    Saved saved;
    if (width != end && height != end)
      saved.size = Size{width->get<double>(), height->get<double>()};
    if (x != end && y != end) saved.position = std::pair{x->get<int>(), y->get<int>()};
    saved.maximized = maximized != end && maximized->get<bool>();
    return saved;
  }

  // Window systems carry sizes and positions in 16 bits (X11 does), so anything
  // beyond is no geometry a window had.
  static constexpr int kLargest = 32767;

  static bool is_extent(const nlohmann::json& value) {
    if (!value.is_number()) return false;
    const double extent = value.get<double>();
    return std::isfinite(extent) && extent > 0 && extent <= kLargest;
  }

  static bool is_coordinate(const nlohmann::json& value) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= kLargest;
    const auto coordinate = value.get<std::int64_t>();
    return coordinate >= -kLargest && coordinate <= kLargest;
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
