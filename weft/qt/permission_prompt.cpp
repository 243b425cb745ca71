/*
 * Turns a page's device or capability request into WebView2 permission kinds, and asks the user in
 * a Yes/No box when nothing else decides. The box carries its page in a dynamic property and hands
 * the user's answer to that page through setFeaturePermission. close_permission_prompts finds a
 * page's boxes by that property among the parent's direct children and closes them without
 * answering.
 */
#include "permission_prompt.hpp"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

namespace weft::qt {

namespace {

// The page a prompt asks for.
constexpr const char* PAGE_PROPERTY = "weft_prompt_page";

// Fills the box's question; a feature not listed here falls out of the switch to the generic
// wording below.
QString permission_wording(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("use your microphone");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("use your camera");
    case QWebEnginePage::MediaAudioVideoCapture: return QStringLiteral("use your microphone and camera");
    case QWebEnginePage::Geolocation: return QStringLiteral("know your location");
    case QWebEnginePage::Notifications: return QStringLiteral("show notifications");
    case QWebEnginePage::MouseLock: return QStringLiteral("lock your mouse pointer");
    case QWebEnginePage::DesktopVideoCapture: return QStringLiteral("capture your screen");
    case QWebEnginePage::DesktopAudioVideoCapture: return QStringLiteral("capture your screen and its sound");
  }
  return QStringLiteral("use a device");
}

}  // namespace

// Only microphone, camera, location and notifications have WebView2 kinds. Audio-and-video capture
// becomes two kinds, so the caller raises one event for each. Mouse lock, screen capture and any
// other feature become UNKNOWN_PERMISSION.
std::vector<COREWEBVIEW2_PERMISSION_KIND> permission_kinds(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE};
    case QWebEnginePage::MediaVideoCapture: return {COREWEBVIEW2_PERMISSION_KIND_CAMERA};
    case QWebEnginePage::MediaAudioVideoCapture:
      return {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA};
    case QWebEnginePage::Geolocation: return {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION};
    case QWebEnginePage::Notifications: return {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS};
    default: return {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION};
  }
}

void open_permission_prompt(QWidget* parent, QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature) {
  // Names the origin by its host, or by the whole origin string when it has no host. The box is
  // parented to `parent`, which is how close_permission_prompts finds it again.
  auto* box = new QMessageBox(QMessageBox::Question, parent->windowTitle(),
                              QStringLiteral("%1 wants to %2.")
                                  .arg(origin.host().isEmpty() ? origin.toString() : origin.host(),
                                       permission_wording(feature)),
                              QMessageBox::Yes | QMessageBox::No, parent);
  box->button(QMessageBox::Yes)->setText(QStringLiteral("Allow"));
  box->button(QMessageBox::No)->setText(QStringLiteral("Block"));
  // The box deletes itself once closed, so no caller keeps or frees it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Stored as a QObject pointer so that a QVariant can hold it; close_permission_prompts compares
  // it with the page it is given.
  box->setProperty(PAGE_PROPERTY, QVariant::fromValue(static_cast<QObject*>(page)));
  // The page is the connection's context, so the answer is dropped if the page is destroyed first.
  // Any way of finishing other than a click on Allow sends a denial.
  QObject::connect(box, &QMessageBox::finished, page, [page, origin, feature, box](int) {
    bool allowed = box->clickedButton() == box->button(QMessageBox::Yes);
    page->setFeaturePermission(origin, feature,
                               allowed ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
  });
  // Only a cancellation of this exact origin and feature closes this box; the box is the context,
  // so the link ends when the box is deleted.
  QObject::connect(page, &QWebEnginePage::featurePermissionRequestCanceled, box,
                   [box, origin, feature](const QUrl& o, QWebEnginePage::Feature f) {
                     if (o == origin && f == feature) box->close();
                   });
  // Window-modal, and it returns at once; the answer arrives later through finished.
  box->open();
}

void close_permission_prompts(QWidget* parent, QWebEnginePage* page) {
  // With no parent or no page there are no boxes to look for.
  if (!parent || !page) return;
  for (QMessageBox* box : parent->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
    if (box->property(PAGE_PROPERTY).value<QObject*>() != page) continue;
    // Closing is no answer of the user's.
    QObject::disconnect(box, &QMessageBox::finished, page, nullptr);
    box->close();
  }
}

}  // namespace weft::qt
