/*
 * Helpers for the window tests. WaitFor pumps the event loop until a condition holds. ModalCloser
 * polls every 10 ms for the active modal widget and answers each one once. WindowTest points
 * XDG_CONFIG_HOME at its own temporary folder in SetUp, builds the window on a fresh SettingsStore
 * in OpenWindow, and drives widgets found by object name.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kront::testing {

// The condition is checked before each wait, so one that already holds returns true at once. The
// deadline is checked only after a false check; each pass handles events for up to 10 ms, then
// sleeps 1 ms.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qSleep(1);
  }
  return true;
}

ModalCloser::ModalCloser() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

// The "kront_test_seen" property marks a modal once it is handled, so later timer ticks neither
// record it again nor click it a second time while it is still closing.
void ModalCloser::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || modal->property("kront_test_seen").toBool()) {
    return;
  }
  modal->setProperty("kront_test_seen", true);
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    // Cancel is used only when `answer` is set, the box has a Cancel button, and `answer` returns
    // false. Otherwise OK is clicked, and a box without OK is rejected.
    if (answer && cancel != nullptr && !answer(boxes.back())) {
      cancel->click();
    } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    if (on_file_dialog) {
      on_file_dialog(*dialog);
    } else {
      dialog->reject();
    }
  } else if (auto* other = qobject_cast<QDialog*>(modal)) {
    other->reject();
  }
}

void WindowTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
}

void WindowTest::TearDown() { window_.reset(); }

// The store is created first because the window keeps a reference to it. The activation check uses
// EXPECT rather than ASSERT because this function must return the window.
TForm1& WindowTest::OpenWindow(PortOpener opener) {
  settings_ = std::make_unique<SettingsStore>();
  window_ = std::make_unique<TForm1>(*settings_, std::move(opener));
  if (devices_) window_->SetDeviceLister(devices_);
  window_->show();
  window_->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  return *window_;
}

void WindowTest::CloseWindow() {
  window_->close();
  window_.reset();
}

void WindowTest::TypeInto(const char* box, const QString& keys) {
  QLineEdit* edit = Find<QComboBox>(box)->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, keys);
}

void WindowTest::Click(const char* button) {
  QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
}

}  // namespace kront::testing
