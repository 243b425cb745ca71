#include <gtest/gtest.h>

#include <utility>

#include "resize_edges.hpp"

namespace {

using namespace weft::qt;

constexpr unsigned L = RESIZE_LEFT, T = RESIZE_TOP, R = RESIZE_RIGHT, B = RESIZE_BOTTOM, NONE = RESIZE_NONE;

struct EdgeCase {
  int x, y;
  unsigned expected;
};

// The main window's size; border 5, corners reaching 16 along each edge.
TEST(ResizeEdges, PointsOfANormalWindow) {
  const ResizeFrame frame{1280, 800};
  const EdgeCase cases[] = {
      // the four edges, on their outermost and innermost strip pixel, and just past the strip
      {0, 400, L}, {4, 400, L}, {5, 400, NONE},
      {1279, 400, R}, {1275, 400, R}, {1274, 400, NONE},
      {640, 0, T}, {640, 4, T}, {640, 5, NONE},
      {640, 799, B}, {640, 795, B}, {640, 794, NONE},
      // corners win over edges, and reach further along each edge than the strip is thick
      {0, 0, L | T}, {4, 4, L | T}, {15, 0, L | T}, {16, 0, T}, {0, 15, L | T}, {0, 16, L},
      {1279, 0, R | T}, {1264, 2, R | T}, {1263, 2, T},
      {0, 799, L | B}, {3, 784, L | B}, {3, 783, L},
      {1279, 799, R | B}, {1270, 797, R | B}, {1277, 790, R | B},
      // inside the corner's reach but off both strips: the page's
      {10, 10, NONE}, {1270, 790, NONE},
      // the page and outside the window
      {640, 400, NONE}, {-1, 400, NONE}, {1280, 400, NONE}, {640, -1, NONE}, {640, 800, NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resize_edges_at(c.x, c.y, frame), c.expected) << "at (" << c.x << ", " << c.y << ")";
}

TEST(ResizeEdges, NoBorderWhenTheWindowCannotBeResized) {
  ResizeFrame maximized{1920, 1080};
  maximized.maximized = true;
  ResizeFrame full_screen{1920, 1080};
  full_screen.full_screen = true;
  ResizeFrame fixed{800, 600};
  fixed.resizable = false;
  for (const ResizeFrame& frame : {maximized, full_screen, fixed}) {
    const std::pair<int, int> points[] = {
        {0, 0}, {0, 300}, {frame.width - 1, 300}, {400, frame.height - 1}, {frame.width - 1, frame.height - 1}};
    for (const auto& [x, y] : points)
      EXPECT_EQ(resize_edges_at(x, y, frame), NONE) << "at (" << x << ", " << y << ") of " << frame.width;
  }
}

// A window narrower than two strips: each point goes to the nearer side, never to both.
TEST(ResizeEdges, ATinyWindowNeverGetsOppositeEdges) {
  const ResizeFrame frame{6, 40};
  const EdgeCase cases[] = {{0, 20, L}, {2, 20, L}, {3, 20, R}, {5, 20, R}, {2, 0, L | T}, {3, 39, R | B}};
  for (const auto& c : cases)
    EXPECT_EQ(resize_edges_at(c.x, c.y, frame), c.expected) << "at (" << c.x << ", " << c.y << ")";
}

// The window manager's numbers for each edge and corner, as the X11 desktop conventions fix them.
TEST(ResizeEdges, X11DirectionsOfEachEdgeAndCorner) {
  const std::pair<unsigned, int> cases[] = {{L | T, 0}, {T, 1}, {R | T, 2}, {R, 3},      {R | B, 4},  {B, 5},
                                            {L | B, 6}, {L, 7}, {NONE, -1}, {L | R, -1}, {T | B, -1}, {L | T | R, -1}};
  for (const auto& [edges, direction] : cases) EXPECT_EQ(x11_resize_direction(edges), direction) << edges;
}

}  // namespace
