// kront: the operator's window for printing on the register over a serial port.

#include <QCommandLineParser>
#include <QScreen>
#include <cstdio>

#include "Unit_kront_auto.h"
#include "application.h"
#include "settings_store.h"

namespace {

// The program's own options. The toolkit's (-platform, -style, ...) are taken by the
// application object, which removes them from the arguments.
class CommandLine {
 public:
  CommandLine(int argc, char** argv) {
    parser_.setApplicationDescription(QStringLiteral(
        "The operator's window for printing on a fiscal register over a serial port: link check,\n"
        "full state, tape feed, cut, and printing of a text or the test text. The port and the\n"
        "speed are chosen in the window and kept in $XDG_CONFIG_HOME/Kront_FR.ini."));
    parser_.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A text file to open on the print tab, as the menu's Open does."),
        QStringLiteral("[FILE]"));
    parser_.addOption(help_);
    parser_.addOption(version_);
    // Once the application object exists, its arguments: on Windows these come whole from
    // the wide command line, so a file name in any script survives.
    if (QCoreApplication::instance() != nullptr) {
      arguments_ = QCoreApplication::arguments();
    } else {
      for (int i = 0; i < argc; ++i) arguments_ << QString::fromLocal8Bit(argv[i]);
    }
    parsed_ = parser_.parse(arguments_);
  }

  // Answers --help and --version on standard output, before any window or display is
  // needed; true when it has answered.
  bool Answered() const {
    if (parser_.isSet(help_)) {
      QString text = parser_.helpText();
      text.replace(QLatin1String("<executable_name>"), QStringLiteral("kront"));
      std::fputs(text.toLocal8Bit().constData(), stdout);
      return true;
    }
    if (parser_.isSet(version_)) {
      std::printf("kront %s\n", KRONT_VERSION);
      return true;
    }
    return false;
  }

  // Once the toolkit has taken its options: true when at most a file is left, else says what
  // is wrong on standard error (in Russian, like the toolkit's own text by then).
  bool Valid() const {
    QString wrong = parsed_ ? QString() : parser_.errorText();
    if (wrong.isEmpty() && parser_.positionalArguments().size() > 1)
      wrong = QStringLiteral("Лишний аргумент «%1».").arg(parser_.positionalArguments().at(1));
    if (wrong.isEmpty()) return true;
    std::fprintf(stderr, "kront: %s\nСправка: kront --help\n", wrong.toLocal8Bit().constData());
    return false;
  }

 private:
  QCommandLineParser parser_;
  QCommandLineOption help_{{QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Show this help and exit.")};
  QCommandLineOption version_{{QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Show the version and exit.")};
  QStringList arguments_;
  bool parsed_ = false;

 public:
  // The file to open, or "".
  QString File() const { return parser_.positionalArguments().value(0); }
};

}  // namespace

int main(int argc, char** argv) {
  if (CommandLine(argc, argv).Answered()) return 0;
  kront::Application app(argc, argv);
  const CommandLine command_line(argc, argv);
  if (!command_line.Valid()) return 2;
  kront::SettingsStore settings;
  kront::TForm1 Form1(settings);
  // Centred on the screen when first shown.
  if (const QScreen* screen = Form1.screen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = Form1.sizeHint();
    Form1.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  Form1.show();
  // A file given (opened with the program, or dropped on its icon) is read once the window is
  // up, so that a file that cannot be read is reported over the window.
  if (const QString file = command_line.File(); !file.isEmpty()) {
    QMetaObject::invokeMethod(
        &Form1, [&Form1, file] { kront::RunHandler([&] { Form1.OpenFile(file); }); },
        Qt::QueuedConnection);
  }
  return app.exec();
}
