// The window tests run offscreen, inside the window program's own application object, so that
// failures reach the same error box as in the program. No test touches the user's settings.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Each fixture points XDG_CONFIG_HOME at a folder of its own; this one guards the rest.
  QTemporaryDir config;
  if (!config.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  // The offscreen platform notes things it lacks that a real screen has (OpenType shaping,
  // size hints for a fixed window); they say nothing about the window under test.
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("OpenType support missing")) ||
            text.contains(QLatin1String("does not support propagateSizeHints"))) {
          return;
        }
        previous(type, context, text);
      });
  ::testing::InitGoogleTest(&argc, argv);
  kront::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
