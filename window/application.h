#pragma once
// The application object of the window program and the one boundary where the window's
// handlers are entered. A failure that a handler does not catch itself ends that handler and
// is shown in the error box, and the program goes on.
//
// Every click, timer tick, menu choice and window event reaches its handler through
// RunHandler, so a failure is caught right there: it never unwinds through the toolkit's own
// code, which is built without exception support and would skip its clean-up (seen as leaks
// under the address sanitizer). notify() catches whatever escapes anyway, as a last net.

#include <QApplication>
#include <functional>

class QWidget;

namespace kront {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs one handler; a failure it lets out is shown in the error box.
void RunHandler(const std::function<void()>& handler);

// A slot that runs `handler` through RunHandler, for connecting to any signal.
template <class Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)] { RunHandler(handler); };
}

// Gives every window of the program its icon, built into the program in the sizes window
// managers and task bars ask for. Loading it (the image readers) and, before, looking it up in
// the icon themes cost a good part of the start-up: the window calls this once it is painted.
void ShowProgramIcon();

// The error box: the message, a stop icon and one OK button. Returns when it is closed.
void ShowStopBox(QWidget* parent, const QString& text);

}  // namespace kront
