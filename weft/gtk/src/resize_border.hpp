// The resize border of a frameless window. Without the window manager's frame
// nothing would resize the window from its edges; this band does, the way a
// frame does: a few pixels inside each edge (resize_edges.hpp), with the resize
// cursors, where a press with the primary button starts the resize drag of
// gtk_window_begin_resize_drag(). The window manager carries it out (GDK does
// where none runs), keeping the minimum size that the content's size request
// sets. The band is an input-only window above the content: what the content
// shows, and every press and move away from the edges, stay the content's.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "gobject.hpp"
#include "resize_edges.hpp"

namespace weft::gtk {

class ResizeBorder {
 public:
  /// Puts the band on `window`, an undecorated top-level window whose only
  /// child is `content`, not yet realized, for as long as this object lives.
  /// The band is there while `content` is realized and takes no input while
  /// the window is maximized. Both widgets outlive this object or are destroyed
  /// before it goes. UI thread.
  ResizeBorder(GtkWindow* window, GtkWidget* content);
  ~ResizeBorder();
  ResizeBorder(const ResizeBorder&) = delete;
  ResizeBorder& operator=(const ResizeBorder&) = delete;

 private:
  static void on_content_realize(GtkWidget*, gpointer self);
  static void on_content_map(GtkWidget*, gpointer self);
  static void on_content_unrealize(GtkWidget*, gpointer self);
  static void on_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  // The pointer entered the band or moved in it (GdkEventCrossing, GdkEventMotion).
  template <class PointerEvent>
  static gboolean on_pointer(GtkWidget*, PointerEvent* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);

  void place(int width, int height);
  /// Shows the cursor of the band's part at (`x`, `y`).
  void show_cursor(double x, double y);
  void remove_band();

  GtkWindow* window_;
  GdkWindow* band_ = nullptr;  // while the content is realized
  std::optional<Edge> cursor_edge_;
  std::vector<Connection> connections_;
};

}  // namespace weft::gtk
