#pragma once
// The application object of the window program. It is the one place where a failure that a
// handler does not catch itself is turned into the error box: every click, timer tick, menu
// choice and window event enters the handlers through notify(), so a failure ends the
// handler that raised it, the operator sees its message and the program goes on.

#include <QApplication>

class QWidget;

namespace kront {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// The error box: the message, a stop icon and one OK button. Returns when it is closed.
void ShowStopBox(QWidget* parent, const QString& text);

}  // namespace kront
