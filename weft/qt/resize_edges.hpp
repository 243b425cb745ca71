#pragma once
// Which window edge or corner a point lies on, for the resize border of windows without a system
// frame. Kept Qt-free so that it can be tested without a display.
namespace weft::qt {

// Bit flags of the edges a resize moves; a corner is two of them.
enum ResizeEdge : unsigned {
  RESIZE_NONE = 0,
  RESIZE_LEFT = 1u << 0,
  RESIZE_TOP = 1u << 1,
  RESIZE_RIGHT = 1u << 2,
  RESIZE_BOTTOM = 1u << 3,
};

// Thickness of the grab strip inside the window's edges, in logical pixels. Thin, so the page keeps
// nearly all of its edge pixels.
inline constexpr int RESIZE_BORDER_WIDTH = 5;
// How far along an edge a corner reaches: a corner only as large as the strip is too fiddly to hit.
inline constexpr int RESIZE_CORNER_REACH = 16;

struct ResizeFrame {
  int width = 0;   // the window's inner size, logical pixels
  int height = 0;
  bool resizable = true;
  bool maximized = false;
  bool full_screen = false;
};

// The edges that a press at (x, y), in window coordinates, resizes; RESIZE_NONE off the border,
// outside the window, and for a window that cannot be resized or fills its screen. Corners win over
// edges; a point never gets both opposite edges.
unsigned resize_edges_at(int x, int y, const ResizeFrame& frame, int border = RESIZE_BORDER_WIDTH,
                         int corner = RESIZE_CORNER_REACH);

// The direction of an X11 window manager's resize (_NET_WM_MOVERESIZE) that moves `edges`; -1 for
// none or for opposite edges together.
int x11_resize_direction(unsigned edges);

}  // namespace weft::qt
