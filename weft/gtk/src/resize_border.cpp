/*
 * Keeps an input-only GDK child window, the band, over a frameless GtkWindow and turns presses
 * near its edges into window resizes. The band is created when the content is realized and shown
 * when it is mapped. On each window allocation it is resized and reshaped into a ring; it is
 * hidden while the window is maximized and destroyed on unrealize or with this object. Its pointer
 * events arrive through the window's own signal handlers, which pick out those aimed at the band,
 * set the cursor from edge_at and start a resize drag on a primary press.
 */
#include "resize_border.hpp"

#include <utility>

namespace weft::gtk {

namespace {

GdkWindowEdge gdk_edge(Edge edge) {
  switch (edge) {
    case Edge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case Edge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::West:
      return GDK_WINDOW_EDGE_WEST;
    case Edge::East:
      return GDK_WINDOW_EDGE_EAST;
    case Edge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case Edge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case Edge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  // Reached only for a value outside the enum.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

ResizeBorder::ResizeBorder(GtkWindow* window, GtkWidget* content) : window_(window) {
  connections_.emplace_back(content, "realize", G_CALLBACK(on_content_realize), this, true);
  connections_.emplace_back(content, "map", G_CALLBACK(on_content_map), this, true);
  connections_.emplace_back(content, "unrealize", G_CALLBACK(on_content_unrealize), this);
  connections_.emplace_back(window, "size-allocate", G_CALLBACK(on_allocate), this, true);
  connections_.emplace_back(window, "window-state-event", G_CALLBACK(on_window_state), this);
  // The band's events reach the window it is registered with; these handlers
  // take those and leave every other event alone.
  connections_.emplace_back(window, "enter-notify-event", G_CALLBACK(on_pointer<GdkEventCrossing>),
                            this);
  connections_.emplace_back(window, "motion-notify-event", G_CALLBACK(on_pointer<GdkEventMotion>),
                            this);
  connections_.emplace_back(window, "button-press-event", G_CALLBACK(on_press), this);
}

// The connections go first, so that no handler runs while the band is taken down; remove_band does
// nothing if the content was already unrealized.
ResizeBorder::~ResizeBorder() {
  connections_.clear();
  remove_band();
}

void ResizeBorder::on_content_realize(GtkWidget*, gpointer self) {
  auto* border = static_cast<ResizeBorder*>(self);
  GtkWidget* window = GTK_WIDGET(border->window_);
  GdkWindow* parent = gtk_widget_get_window(window);
  // Nothing is made before the top-level window has its own GdkWindow, and a second realize keeps
  // the band that already exists.
  if (parent == nullptr || border->band_ != nullptr) return;
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.width = gtk_widget_get_allocated_width(window);
  attributes.height = gtk_widget_get_allocated_height(window);
  attributes.event_mask = GDK_ENTER_NOTIFY_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK;
  border->band_ = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y);
  // Registering ties the band to the window widget, so GTK hands the band's events to the window's
  // handlers connected in the constructor.
  gtk_widget_register_window(window, border->band_);
  border->place(attributes.width, attributes.height);
}

void ResizeBorder::on_content_map(GtkWidget*, gpointer self) {
  auto* border = static_cast<ResizeBorder*>(self);
  // Showing the content's window raised it: showing the band raises it above.
  if (border->band_ != nullptr && !gtk_window_is_maximized(border->window_)) {
    gdk_window_show(border->band_);
  }
}

void ResizeBorder::on_content_unrealize(GtkWidget*, gpointer self) {
  static_cast<ResizeBorder*>(self)->remove_band();
}

// Does nothing once band_ is null. The cached edge is cleared so that a later band sets its cursor
// on its first pointer event, even over the same edge.
void ResizeBorder::remove_band() {
  if (band_ == nullptr) return;
  gtk_widget_unregister_window(GTK_WIDGET(window_), band_);
  gdk_window_destroy(std::exchange(band_, nullptr));
  cursor_edge_.reset();
}

void ResizeBorder::on_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  static_cast<ResizeBorder*>(self)->place(allocation->width, allocation->height);
}

void ResizeBorder::place(int width, int height) {
  if (band_ == nullptr) return;
  gdk_window_move_resize(band_, 0, 0, width, height);
  // Input-only, the band is a ring: the window less what lies inside the band.
  const cairo_rectangle_int_t whole{0, 0, width, height};
  cairo_region_t* ring = cairo_region_create_rectangle(&whole);
  // Example: at 800 by 600 the inside rectangle is {5, 5, 790, 590}, leaving a 5-pixel ring that
  // takes input. A window 10 pixels or less in either direction skips the subtraction, so the band
  // covers the whole window.
  if (width > 2 * kBorderWidth && height > 2 * kBorderWidth) {
    const cairo_rectangle_int_t inside{kBorderWidth, kBorderWidth, width - 2 * kBorderWidth,
                                       height - 2 * kBorderWidth};
    cairo_region_subtract_rectangle(ring, &inside);
  }
  gdk_window_input_shape_combine_region(band_, ring, 0, 0);
  cairo_region_destroy(ring);
}

gboolean ResizeBorder::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* border = static_cast<ResizeBorder*>(self);
  // Returns FALSE in every case so that GTK's own handling of the state change still runs; only a
  // change of the maximized bit acts.
  if (border->band_ == nullptr || (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0) {
    return FALSE;
  }
  // A maximized window has no size to drag; its edges belong to the content.
  if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    gdk_window_hide(border->band_);
  } else {
    gdk_window_show(border->band_);
  }
  return FALSE;
}

template <class PointerEvent>
gboolean ResizeBorder::on_pointer(GtkWidget*, PointerEvent* event, gpointer self) {
  auto* border = static_cast<ResizeBorder*>(self);
  // Events of any other GdkWindow go on unchanged; those of the band are consumed by returning
  // TRUE.
  if (border->band_ == nullptr || event->window != border->band_) return FALSE;
  border->show_cursor(event->x, event->y);
  return TRUE;
}

void ResizeBorder::show_cursor(double x, double y) {
  const auto edge = edge_at(static_cast<int>(x), static_cast<int>(y), gdk_window_get_width(band_),
                            gdk_window_get_height(band_));
  // Motion arrives many times over one edge; the cached edge means a cursor is only created when
  // the edge changes. A null cursor leaves the band with its parent's cursor.
  if (edge == cursor_edge_) return;
  cursor_edge_ = edge;
  GdkCursor* cursor =
      edge ? gdk_cursor_new_from_name(gdk_window_get_display(band_), cursor_name(*edge)) : nullptr;
  gdk_window_set_cursor(band_, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean ResizeBorder::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* border = static_cast<ResizeBorder*>(self);
  if (border->band_ == nullptr || event->window != border->band_) return FALSE;
  const auto edge =
      edge_at(static_cast<int>(event->x), static_cast<int>(event->y),
              gdk_window_get_width(border->band_), gdk_window_get_height(border->band_));
  // Only a single primary press on an edge starts the drag. Double clicks and other buttons still
  // return TRUE, so no press on the band reaches the content. Example: a press at (2, 300) in an
  // 800 by 600 band resizes from the West edge.
  if (edge && event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    gtk_window_begin_resize_drag(border->window_, gdk_edge(*edge), GDK_BUTTON_PRIMARY,
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time);
  }
  return TRUE;
}

}  // namespace weft::gtk
