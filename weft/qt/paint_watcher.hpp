#pragma once
// Tells when a widget has painted.
#include <functional>

#include <QtCore/QObject>

namespace weft::qt {

class PaintWatcher final : public QObject {
 public:
  PaintWatcher(QObject* parent, std::function<void()> on_paint) : QObject(parent), on_paint_(std::move(on_paint)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> on_paint_;
};

}  // namespace weft::qt
