#include "application.h"

#include <QMessageBox>
#include <exception>

namespace kront {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("kront"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  QString message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Неизвестная ошибка.");
  }
  // The handler has ended; show the box outside the catch so that the failure is fully
  // unwound before a nested event loop runs.
  QWidget* parent = activeModalWidget();
  if (parent == nullptr) parent = activeWindow();
  ShowStopBox(parent, message);
  return true;
}

void ShowStopBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kront
