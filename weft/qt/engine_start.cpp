#include "engine_start.hpp"

#include <QtCore/QByteArray>
#include <QtQuick/QQuickWindow>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineCore/QWebEngineProfile>

#include "gpu_device.hpp"

namespace weft::qt {

namespace {

constexpr const char* GL_INTEGRATION = "QT_XCB_GL_INTEGRATION";

// Software drawing, either asked for or chosen here for want of a graphics device.
bool draw_in_software() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return qEnvironmentVariable("QT_QUICK_BACKEND") == "software";
  // Any other sign that the user chose how OpenGL is set up leaves the choice to Qt.
  if (qEnvironmentVariableIsSet("QSG_RHI_BACKEND") || qEnvironmentVariableIsSet(GL_INTEGRATION)) return false;
  return !gpu_device_present("/dev");
}

}  // namespace

ToolkitStart::ToolkitStart() {
  if (!draw_in_software()) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (!qEnvironmentVariableIsSet(GL_INTEGRATION)) set_gl_integration_ = qputenv(GL_INTEGRATION, "none");
}

ToolkitStart::~ToolkitStart() {
  if (set_gl_integration_) qunsetenv(GL_INTEGRATION);
}

void warm_up(QWebEngineProfile& profile) { profile.cookieStore()->loadAllCookies(); }

}  // namespace weft::qt
