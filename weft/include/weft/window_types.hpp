// Plain values about windows that the application, its configuration and the
// backends share: the window icon and the window events.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace weft {

/// RGBA pixels, 4 bytes a pixel.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Window events, reported on the UI thread.
class CloseRequested {
 public:
  explicit CloseRequested(std::shared_ptr<bool> prevented) : prevented_(std::move(prevented)) {}
  /// Refuses this close request; the window stays.
  void prevent_close() const { *prevented_ = true; }

 private:
  std::shared_ptr<bool> prevented_;
};
struct Destroyed {};
struct Focused {
  bool focused;
};
struct Moved {
  int x, y;
};
struct Resized {
  int width, height;
};
using WindowEvent = std::variant<CloseRequested, Destroyed, Focused, Moved, Resized>;

}  // namespace weft
