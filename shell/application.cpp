#include "application.h"

#include <QMessageBox>
#include <exception>

namespace kront {
namespace {

// The message of the failure being handled.
QString CurrentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка.");
  }
}

void ShowFailure(const QString& message) {
  QWidget* parent = QApplication::activeModalWidget();
  if (parent == nullptr) parent = QApplication::activeWindow();
  ShowStopBox(parent, message);
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("kront"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  QString message;
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    message = CurrentFailure();
  }
  ShowFailure(message);
  return true;
}

void RunHandler(const std::function<void()>& handler) {
  QString message;
  try {
    handler();
    return;
  } catch (...) {
    message = CurrentFailure();
  }
  // The handler has ended; the box runs its own event loop once the failure is gone.
  ShowFailure(message);
}

void ShowStopBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kront
