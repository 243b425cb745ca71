#pragma once
// Tells when the user presses a mouse button, or a key that activates what has the focus (Enter or
// Space), in a widget or in one of its descendants: the web view takes its input through a child
// widget of its own, which the engine may replace.
#include <functional>
#include <optional>
#include <utility>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace weft::qt {

class InputWatcher final : public QObject {
 public:
  // Watches the whole application's events for those of `watched`; goes with it.
  InputWatcher(QWidget* watched, std::function<void()> on_press);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QPointer<QWidget> watched_;
  std::function<void()> on_press_;
  // A press that a widget leaves unhandled goes on to its parent, and the second press of a double
  // click may come as a press and as the double click: the same press, counted once.
  std::optional<std::pair<bool, unsigned long long>> last_;  // mouse or key, and when
};

}  // namespace weft::qt
