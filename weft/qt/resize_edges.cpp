#include "resize_edges.hpp"

#include <algorithm>

namespace weft::qt {

unsigned resize_edges_at(int x, int y, const ResizeFrame& frame, int border, int corner) {
  if (!frame.resizable || frame.maximized || frame.full_screen) return RESIZE_NONE;
  if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return RESIZE_NONE;
  const int to_left = x, to_right = frame.width - 1 - x;
  const int to_top = y, to_bottom = frame.height - 1 - y;
  const bool on_side = std::min(to_left, to_right) < border;
  const bool on_end = std::min(to_top, to_bottom) < border;
  if (!on_side && !on_end) return RESIZE_NONE;
  // On the top or bottom strip, the corner reaches further along it; likewise on the side strips.
  const int reach_x = on_end ? std::max(corner, border) : border;
  const int reach_y = on_side ? std::max(corner, border) : border;
  unsigned edges = RESIZE_NONE;
  // The nearer side wins in a window too narrow for two strips.
  if (std::min(to_left, to_right) < reach_x) edges |= to_left <= to_right ? RESIZE_LEFT : RESIZE_RIGHT;
  if (std::min(to_top, to_bottom) < reach_y) edges |= to_top <= to_bottom ? RESIZE_TOP : RESIZE_BOTTOM;
  return edges;
}

int x11_resize_direction(unsigned edges) {
  // _NET_WM_MOVERESIZE_SIZE_TOPLEFT (0) round to _NET_WM_MOVERESIZE_SIZE_LEFT (7), clockwise.
  switch (edges) {
    case RESIZE_LEFT | RESIZE_TOP:
      return 0;
    case RESIZE_TOP:
      return 1;
    case RESIZE_RIGHT | RESIZE_TOP:
      return 2;
    case RESIZE_RIGHT:
      return 3;
    case RESIZE_RIGHT | RESIZE_BOTTOM:
      return 4;
    case RESIZE_BOTTOM:
      return 5;
    case RESIZE_LEFT | RESIZE_BOTTOM:
      return 6;
    case RESIZE_LEFT:
      return 7;
  }
  return -1;
}

}  // namespace weft::qt
