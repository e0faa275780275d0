#pragma once
// An integer box with up and down arrows whose value is whatever its text spells. A text that
// is no whole number reads as the minimum. The arrows, the Up and Down keys and the wheel step
// the value and never leave the range. Typing is limited to a number of characters and to
// digits, "+", "-" and the decimal separator; anything else is refused with a beep. Deleting
// is always allowed. When the box loses the keyboard focus, a value outside the range is
// replaced by the nearest bound, so a button clicked with the mouse sees a value in range.

#include <QAbstractSpinBox>

namespace kront {

class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  int value() const;
  void setValue(int value);
  int minValue() const { return min_; }
  void setMinValue(int min) { min_ = min; }
  int maxValue() const { return max_; }
  void setMaxValue(int max) { max_ = max; }
  // Characters that typing may bring the text up to; 0 for no limit.
  int maxLength() const { return max_length_; }
  void setMaxLength(int length) { max_length_ = length; }

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamp(int value) const { return value < min_ ? min_ : value > max_ ? max_ : value; }
  // Whether an edit that turns the accepted text into `text` may stand.
  bool Accepts(const QString& text) const;
  void SetTextByProgram(const QString& text);

  int min_ = 1;
  int max_ = 30;
  int max_length_ = 0;
  QString accepted_;  // the text as it stood after the last accepted change
  bool by_program_ = false;
};

}  // namespace kront
