#pragma once
// The resize border of a top-level window without a system frame: a transparent strip over the
// window's edges (the web view lies beneath) that shows the resize cursor and hands a press to the
// window manager's own resize, so snapping and the minimum size work as for framed windows.
class QWidget;

namespace weft::qt {

// Puts a resize border on `window` (a top-level widget); it follows the window's size and state
// and lives as long as the window.
void add_resize_border(QWidget* window);

}  // namespace weft::qt
