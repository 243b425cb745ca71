#pragma once
// What the start of Qt and of Qt WebEngine needs beyond their defaults, to be quick.
class QWebEngineProfile;

namespace weft::qt {

// Lives across the construction of QApplication and chooses how the window is drawn. On a machine
// without a graphics device OpenGL would only be a software rasterizer run on the main thread, which
// is slower than software compositing and loads a large driver for nothing (Chromium itself does not
// composite on such a renderer): then Qt Quick draws with its software scene graph, Qt WebEngine
// runs Chromium without GPU, and Qt loads no GL driver at all. A choice the user made through Qt's
// own variables is kept. The environment is restored afterwards, so that what the program starts
// (a browser through xdg-open) sees it as the user left it.
class ToolkitStart {
 public:
  ToolkitStart();
  ~ToolkitStart();
  ToolkitStart(const ToolkitStart&) = delete;
  ToolkitStart& operator=(const ToolkitStart&) = delete;

 private:
  bool set_gl_integration_ = false;
};

// Starts, in the engine's own threads, what the first request of a remote page would otherwise wait
// for: reading the cookie database (created on a first start).
void warm_up(QWebEngineProfile& profile);

}  // namespace weft::qt
