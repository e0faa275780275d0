#include "spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace kront {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  // The value lives in the text alone; the base class only supplies the editor and arrows.
  setKeyboardTracking(false);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    accepted_ = text;
    update();  // the arrows' enabled state follows the value
  });
  SetTextByProgram(QString::number(min_));
}

int SpinEdit::value() const {
  bool ok = false;
  const int v = lineEdit()->text().toInt(&ok);
  return ok ? v : min_;
}

void SpinEdit::setValue(int value) { SetTextByProgram(QString::number(Clamp(value))); }

void SpinEdit::SetTextByProgram(const QString& text) {
  by_program_ = true;
  lineEdit()->setText(text);
  by_program_ = false;
}

void SpinEdit::stepBy(int steps) {
  // From the value shown, even one outside the range: "0" and Up give 1.
  setValue(value() + steps);
  selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  // A direction is open when a step changes the value: from a value outside the range (a
  // typed "0") both lead to the nearest bound.
  const int v = value();
  StepEnabled enabled = StepNone;
  if (Clamp(v + 1) != v) enabled |= StepUpEnabled;
  if (Clamp(v - 1) != v) enabled |= StepDownEnabled;
  return enabled;
}

bool SpinEdit::Accepts(const QString& text) const {
  if (by_program_ || text == accepted_) return true;
  const QChar separator = QLocale().decimalPoint().front();
  for (const QChar c : text) {
    if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-') && c != separator) {
      return false;
    }
  }
  // A deletion may leave a text longer than the limit (one the arrows made); nothing may
  // make it longer than the limit otherwise.
  return max_length_ <= 0 || text.size() <= max_length_ || text.size() < accepted_.size();
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
  return Accepts(input) ? QValidator::Acceptable : QValidator::Invalid;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool printable = !typed.isEmpty() && typed.front().isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (printable) {
    QLineEdit* edit = lineEdit();
    QString after = edit->text();
    if (edit->hasSelectedText()) {
      after.replace(edit->selectionStart(), edit->selectedText().size(), typed);
    } else {
      after.insert(edit->cursorPosition(), typed);
    }
    if (!Accepts(after)) {
      QApplication::beep();
      event->accept();
      return;
    }
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
  const int v = value();
  if (Clamp(v) != v) setValue(v);
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace kront
