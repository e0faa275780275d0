#pragma once
// The port box ComboBox1: an editable drop-down list that says when its list is about to drop
// down, so that the window reads the serial devices present then, and not before the window is
// first painted. An adapter plugged in while the window is open is listed at the next drop-down.

#include <QComboBox>

namespace kront {

class PortBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void showPopup() override;

  // True when `text` is shown whole in the box's edit field, at the box's present size.
  bool Fits(const QString& text) const;

 signals:
  // The list is about to drop down: the last moment to change its items.
  void aboutToShowPopup();
};

}  // namespace kront
