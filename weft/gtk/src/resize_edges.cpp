/*
 * Maps a point in a window to the part of the resize band it lies on, with the corners claiming
 * the first kCornerLength pixels along each edge, and names the resize cursor for each part.
 */
#include "resize_edges.hpp"

namespace weft::gtk {

std::optional<Edge> edge_at(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool left = x < kBorderWidth;
  const bool right = x >= width - kBorderWidth;
  const bool top = y < kBorderWidth;
  const bool bottom = y >= height - kBorderWidth;
  if (!left && !right && !top && !bottom) return std::nullopt;
  const bool near_left = x < kCornerLength;
  const bool near_right = x >= width - kCornerLength;
  const bool near_top = y < kCornerLength;
  const bool near_bottom = y >= height - kCornerLength;
  // Corners are tested before sides. Example in 800 by 600: (3, 10) is left and near_top, so
  // NorthWest; (3, 300) is only left, so West; (10, 2) is top and near_left, so also NorthWest.
  if ((top && near_left) || (left && near_top)) return Edge::NorthWest;
  if ((top && near_right) || (right && near_top)) return Edge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return Edge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return Edge::SouthEast;
  if (top) return Edge::North;
  if (bottom) return Edge::South;
  // Only a left or right hit is left here; left wins when both hold.
  return left ? Edge::West : Edge::East;
}

const char* cursor_name(Edge edge) {
  switch (edge) {
    case Edge::NorthWest:
      return "nw-resize";
    case Edge::North:
      return "n-resize";
    case Edge::NorthEast:
      return "ne-resize";
    case Edge::West:
      return "w-resize";
    case Edge::East:
      return "e-resize";
    case Edge::SouthWest:
      return "sw-resize";
    case Edge::South:
      return "s-resize";
    case Edge::SouthEast:
      return "se-resize";
  }
  return "default";
}

}  // namespace weft::gtk
