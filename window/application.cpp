#include "application.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <exception>

#include "errors.h"

// The icons built into the library (kront_icons.qrc); a static library's resources are
// initialised by name.
static void InitIcons() { Q_INIT_RESOURCE(kront_icons); }

namespace kront {
namespace {

// The message of the failure being handled, in the window's language.
QString CurrentFailure() {
  try {
    throw;
  } catch (const ConversionError& e) {
    return QStringLiteral("'%1' не является допустимым целым значением")
        .arg(QString::fromStdString(e.Text()));
  } catch (const PortNumberError& e) {
    return QStringLiteral("Номер порта '%1' вне допустимых пределов: от 1 до 255.")
        .arg(QString::fromStdString(e.Text()));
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
  // The desktop entry that the package installs. The icon follows the first paint
  // (ShowProgramIcon).
  setDesktopFileName(QStringLiteral("kront"));
  // Qt's own texts (the file dialogs, the memos' context menus, the buttons of the boxes) in
  // Russian like the rest of the window, whatever the system's language: from the folder
  // "translations" beside the program (the Windows folder carries it), else from Qt's own.
  auto* qt_texts = new QTranslator(this);
  for (const QString& folder : {applicationDirPath() + QStringLiteral("/translations"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (qt_texts->load(QStringLiteral("qtbase_ru"), folder)) {
      installTranslator(qt_texts);
      break;
    }
  }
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

void ShowProgramIcon() {
  InitIcons();
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128})
    icon.addFile(QStringLiteral(":/icons/kront-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
}

void ShowStopBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace kront
