#include "port_box.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace kront {

void PortBox::showPopup() {
  emit aboutToShowPopup();
  QComboBox::showPopup();
}

bool PortBox::Fits(const QString& text) const {
  // The edit field as the style lays it out; known before the box is first shown, when the
  // line edit itself has not been placed yet.
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const QMargins margins = lineEdit() != nullptr ? lineEdit()->textMargins() : QMargins();
  // QLineEdit keeps a few pixels on either side of its text.
  constexpr int kLineEditPadding = 4;
  return fontMetrics().horizontalAdvance(text) <=
         field.width() - margins.left() - margins.right() - kLineEditPadding;
}

}  // namespace kront
