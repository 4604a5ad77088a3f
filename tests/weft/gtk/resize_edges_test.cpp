// Where a frameless window's resize border lies, and the cursor each part of it
// shows.
#include "resize_edges.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace weft::gtk {
namespace {

struct Case {
  int x, y;
  std::optional<Edge> edge;
  const char* cursor;  // for an edge
};

TEST(ResizeEdges, ThePartOfTheBandAtEachPointOfA400By300Window) {
  constexpr int kWidth = 400;
  constexpr int kHeight = 300;
  const Case cases[] = {
      // The corners, and how far they reach along each edge.
      {0, 0, Edge::NorthWest, "nw-resize"},
      {4, 4, Edge::NorthWest, "nw-resize"},
      {15, 0, Edge::NorthWest, "nw-resize"},
      {0, 15, Edge::NorthWest, "nw-resize"},
      {399, 0, Edge::NorthEast, "ne-resize"},
      {384, 4, Edge::NorthEast, "ne-resize"},
      {395, 15, Edge::NorthEast, "ne-resize"},
      {0, 299, Edge::SouthWest, "sw-resize"},
      {15, 295, Edge::SouthWest, "sw-resize"},
      {4, 284, Edge::SouthWest, "sw-resize"},
      {399, 299, Edge::SouthEast, "se-resize"},
      {384, 299, Edge::SouthEast, "se-resize"},
      {399, 284, Edge::SouthEast, "se-resize"},
      // The sides, right past the corners and in the middle.
      {16, 0, Edge::North, "n-resize"},
      {200, 4, Edge::North, "n-resize"},
      {383, 0, Edge::North, "n-resize"},
      {16, 299, Edge::South, "s-resize"},
      {200, 295, Edge::South, "s-resize"},
      {0, 16, Edge::West, "w-resize"},
      {4, 150, Edge::West, "w-resize"},
      {0, 283, Edge::West, "w-resize"},
      {399, 16, Edge::East, "e-resize"},
      {395, 150, Edge::East, "e-resize"},
      {399, 283, Edge::East, "e-resize"},
      // Inside the band: the content's, right up to it and near the corners.
      {5, 5, std::nullopt, nullptr},
      {200, 5, std::nullopt, nullptr},
      {200, 294, std::nullopt, nullptr},
      {5, 150, std::nullopt, nullptr},
      {394, 150, std::nullopt, nullptr},
      {15, 15, std::nullopt, nullptr},
      {394, 294, std::nullopt, nullptr},
      {200, 150, std::nullopt, nullptr},
      // Outside the window.
      {-1, 0, std::nullopt, nullptr},
      {0, -1, std::nullopt, nullptr},
      {400, 0, std::nullopt, nullptr},
      {0, 300, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const auto edge = edge_at(c.x, c.y, kWidth, kHeight);
    EXPECT_EQ(edge, c.edge) << c.x << "," << c.y;
    if (edge && c.edge) {
      EXPECT_EQ(std::string(cursor_name(*edge)), c.cursor) << c.x << "," << c.y;
    }
  }
}

}  // namespace
}  // namespace weft::gtk
