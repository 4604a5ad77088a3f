// Where a frameless window's resize border lies: a thin band inside the
// window's edges, with longer pieces at the corners so that a corner is easy to
// catch. Pure arithmetic on the window's size, nothing of GTK.
#pragma once

#include <optional>

namespace weft::gtk {

/// The side or corner of a window that a resize drag moves.
enum class Edge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

/// How far the band reaches into the window from each edge, in pixels: enough
/// to hit with a mouse, little enough to leave the page's own edge usable.
inline constexpr int kBorderWidth = 5;
/// How far along an edge, from its ends, a press in the band takes the corner.
inline constexpr int kCornerLength = 16;

/// The part of the band that (`x`, `y`), in the coordinates of a window of
/// `width` x `height`, is on; nothing when the point is inside the band or
/// outside the window.
std::optional<Edge> edge_at(int x, int y, int width, int height);

/// The name of the cursor that shows the resize of `edge` (a CSS cursor name,
/// as gdk_cursor_new_from_name() takes it).
const char* cursor_name(Edge edge);

}  // namespace weft::gtk
