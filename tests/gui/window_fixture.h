#pragma once
// What the window tests share: a window on a settings folder of its own, a closer for the
// modal boxes that records what they showed, and a fake serial link.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include "Unit_kront_auto.h"
#include "fakes.h"
#include "settings_store.h"

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace kront::testing {

// Runs the event loop until `done` holds or `ms` have passed; true when it holds.
bool WaitFor(const std::function<bool()>& done, int ms = 5000);

// A message box as the user saw it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// While it lives, closes every modal message box with its OK button, as a user would, and
// keeps what each one showed; hands a file dialog to `on_file_dialog` (or cancels it). With
// `answer`, a box for which it returns false is closed with its Cancel button instead.
class ModalCloser {
 public:
  ModalCloser();
  std::vector<SeenBox> boxes;
  std::function<bool(const SeenBox&)> answer;
  std::function<void(QFileDialog&)> on_file_dialog;

 private:
  void Poll();
  QTimer timer_;
};

// A serial link that records every opening and every message sent, and through which a test
// hands bytes to the exchange as the reader would: the fake link that every test shares.
using FakePort = testing::Wire;
using testing::FakeOpener;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the window on this test's settings folder and shows it, active.
  TForm1& OpenWindow(PortOpener opener = {});
  // Closes the window as the user does (storing the settings) and destroys it.
  void CloseWindow();
  QString IniPath() const { return dir_.filePath(QStringLiteral("Kront_FR.ini")); }

  template <class T>
  T* Find(const char* name) const {
    T* found = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Empties a combo box's text and types `keys` into it as the operator does.
  void TypeInto(const char* box, const QString& keys);
  // Clicks a button with the mouse.
  void Click(const char* button);

  QTemporaryDir dir_;
  ModalCloser closer_;
  TForm1::DeviceLister devices_;  // where the port box lists devices from, if not the system
  FakePort port_;                 // outlives the window, whose links refer to it
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<TForm1> window_;
};

}  // namespace kront::testing
