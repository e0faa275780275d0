// kront: the operator's window for printing on the register over a serial port.

#include <QScreen>

#include "Unit_kront_auto.h"
#include "application.h"
#include "settings_store.h"

int main(int argc, char** argv) {
  kront::Application app(argc, argv);
  kront::SettingsStore settings;
  kront::TForm1 Form1(settings);
  // Centred on the screen when first shown.
  if (const QScreen* screen = Form1.screen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = Form1.sizeHint();
    Form1.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  Form1.show();
  return app.exec();
}
