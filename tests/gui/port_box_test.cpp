// The port and speed boxes: what typing and choosing do to the status bar and the exchange,
// and a port text that is no number reaching the error box instead of a port.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include "serial_ports.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

TEST_F(WindowTest, TypingIntoThePortBoxShowsItInPanelZeroAndEmptiesPanelOne) {
  TForm1& w = OpenWindow();
  w.SetStatusPanel(1, "Порт подключен.");
  QLineEdit* edit = Find<QComboBox>("ComboBox1")->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(w.StatusPanelText(0), "COM ");
  EXPECT_EQ(w.StatusPanelText(1), "");
  QStringList panel0;
  for (const char* key : {"1", "2"}) {
    w.SetStatusPanel(1, "Нет ответа от KKM.");
    QTest::keyClicks(edit, key);
    panel0 << w.StatusPanelText(0);
    EXPECT_EQ(w.StatusPanelText(1), "");
  }
  EXPECT_EQ(panel0, QStringList({"COM 1", "COM 12"}));
  EXPECT_EQ(w.exchange().port_text, "12");
}

TEST_F(WindowTest, APortTextThatIsNoNumberShowsTheErrorBoxAndOpensNoPort) {
  TForm1& w = OpenWindow(FakeOpener(port_));
  TypeInto("ComboBox1", "abc");
  EXPECT_EQ(w.StatusPanelText(0), "COM abc");
  EXPECT_EQ(w.exchange().port_text, "abc");

  Click("Button1");
  ASSERT_EQ(closer_.boxes.size(), 1u);
  const SeenBox& box = closer_.boxes[0];
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.text, "'abc' не является допустимым целым значением");
  EXPECT_TRUE(port_.openings.empty());
  EXPECT_EQ(w.StatusPanelText(0), "COM abc");
  EXPECT_EQ(w.StatusPanelText(1), "");
  EXPECT_FALSE(w.exchange().link_open());

  // The program goes on: with a number the same button opens that port.
  TypeInto("ComboBox1", "3");
  Click("Button1");
  EXPECT_EQ(closer_.boxes.size(), 1u);
  ASSERT_EQ(port_.openings.size(), 1u);
  EXPECT_EQ(port_.openings[0], std::make_pair(3u, 115200));
  EXPECT_EQ(w.StatusPanelText(0), "COM 3");
  EXPECT_EQ(w.StatusPanelText(1), "Порт подключен.");
}

TEST_F(WindowTest, TheSpeedBoxTakesTypedAndChosenTextsAndLeavesTheStatusBarAlone) {
  TForm1& w = OpenWindow(FakeOpener(port_));
  w.SetStatusPanel(0, "p0");
  w.SetStatusPanel(1, "p1");
  auto* speed = Find<QComboBox>("ComboBox2");
  speed->setFocus();
  QTest::keyClick(speed, Qt::Key_Up);  // chosen from the list: the item before 115200
  EXPECT_EQ(w.exchange().speed_text, "57600");
  // Typed, and not in the list: completion from the list does not stand in the way.
  TypeInto("ComboBox2", "14400");
  EXPECT_EQ(speed->currentText(), "14400");
  EXPECT_EQ(w.exchange().speed_text, "14400");
  EXPECT_EQ(w.StatusPanelText(0), "p0");
  EXPECT_EQ(w.StatusPanelText(1), "p1");

  Click("Button1");
  ASSERT_EQ(port_.openings.size(), 1u);
  EXPECT_EQ(port_.openings[0].second, 14400);
}

TEST_F(WindowTest, ThePortNumbersComeFirstThenTheDevicesPresentAndAStoredOneThatIsNot) {
  const QString unplugged = QStringLiteral("/dev/kront-unplugged");
  QSettings(IniPath(), QSettings::IniFormat).setValue("Prt/prtok", unplugged);
  TForm1& w = OpenWindow();
  auto* box = Find<QComboBox>("ComboBox1");
  // The devices are listed when the list drops down.
  box->showPopup();
  box->hidePopup();
  QStringList numbers;
  for (int i = 0; i < 13; ++i) numbers << box->itemText(i);
  EXPECT_EQ(numbers,
            QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
  // After them every device present (what is present depends on the machine), then the stored one.
  const QList<SerialDevice> present = PresentSerialDevices();
  ASSERT_EQ(box->count(), 13 + present.size() + 1);
  for (qsizetype i = 0; i < present.size(); ++i) {
    EXPECT_EQ(box->itemText(13 + int(i)), present[i].path);
    EXPECT_TRUE(box->itemData(13 + int(i), Qt::ToolTipRole).toString().startsWith(present[i].name));
  }
  const int last = box->count() - 1;
  EXPECT_EQ(box->itemText(last), unplugged);
  EXPECT_EQ(box->itemData(last, Qt::ToolTipRole).toString(), "не найдено");
  // The list shows each device with its name, and is wide enough for it; the box's text is
  // the path alone.
  QStyleOptionViewItem option;
  option.initFrom(box->view());
  const QSize line = box->view()->itemDelegate()->sizeHint(option, box->model()->index(last, 0));
  const int text = box->view()->fontMetrics().horizontalAdvance(unplugged + " — не найдено");
  EXPECT_GE(line.width(), text);
  EXPECT_GE(box->view()->minimumWidth(), text);
  EXPECT_EQ(box->currentText(), unplugged);
  EXPECT_EQ(w.exchange().port_text, unplugged.toStdString());
  EXPECT_EQ(w.StatusPanelText(0), "");

  // Chosen from the list, a device is a change like any other.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Up);
  EXPECT_EQ(w.StatusPanelText(0), "COM " + box->itemText(last - 1));
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(w.StatusPanelText(0), "COM " + unplugged);
  CloseWindow();
  EXPECT_EQ(QSettings(IniPath(), QSettings::IniFormat).value("Prt/prtok").toString(), unplugged);
}

TEST_F(WindowTest, TheDevicesAreReadWhenTheListDropsDownEachTimeAndTheTextStays) {
  int reads = 0;
  QList<SerialDevice> present = {
      {"/dev/ttyUSB0", "FTDI FT232R USB UART", "usb-FTDI_FT232R-if00-port0"}};
  devices_ = [&] {
    ++reads;
    return present;
  };
  QSettings(IniPath(), QSettings::IniFormat).setValue("Prt/prtok", "/dev/ttyUSB0");
  TForm1& w = OpenWindow();
  auto* box = Find<QComboBox>("ComboBox1");
  // Not read on the way to the first paint.
  QTest::qWait(50);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(box->count(), 13);
  EXPECT_EQ(box->currentText(), "/dev/ttyUSB0");

  box->showPopup();
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(box->count(), 14);
  EXPECT_EQ(box->itemText(13), "/dev/ttyUSB0");
  EXPECT_EQ(box->currentIndex(), 13);
  EXPECT_EQ(box->itemData(13, Qt::ToolTipRole).toString(),
            "FTDI FT232R USB UART\nusb-FTDI_FT232R-if00-port0");
  box->hidePopup();

  // An adapter plugged in while the window is open, and the first one pulled out: listed at
  // the next drop-down, the stored one kept as not found, the box's text untouched and no
  // change reported.
  present = {{"/dev/ttyACM0", "Arduino Uno", {}}};
  box->showPopup();
  EXPECT_EQ(reads, 2);
  QStringList devices;
  for (int i = 13; i < box->count(); ++i)
    devices << box->itemText(i) + " " + box->itemData(i, Qt::ToolTipRole).toString();
  EXPECT_EQ(devices, QStringList({"/dev/ttyACM0 Arduino Uno", "/dev/ttyUSB0 не найдено"}));
  EXPECT_EQ(box->currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(w.StatusPanelText(0), "");
  box->hidePopup();

  // A typed text that is no item stays too.
  TypeInto("ComboBox1", "7x");
  box->showPopup();
  box->hidePopup();
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(box->currentText(), "7x");
  EXPECT_EQ(w.exchange().port_text, "7x");
}

// On Windows the devices are the registered COM ports, by number: a number that is already an
// item gets the device's name, a higher one follows the numbers.
TEST_F(WindowTest, PortsListedByNumberNameTheirItemsOrFollowTheNumbers) {
  devices_ = [] {
    return QList<SerialDevice>{{"3", "Communications Port (COM3)", {}},
                               {"15", "USB-SERIAL CH340 (COM15)", {}}};
  };
  TForm1& w = OpenWindow(FakeOpener(port_));
  auto* box = Find<QComboBox>("ComboBox1");
  box->showPopup();
  box->hidePopup();
  ASSERT_EQ(box->count(), 14);
  EXPECT_EQ(box->itemText(2), "3");
  EXPECT_EQ(box->itemData(2, Qt::ToolTipRole).toString(), "Communications Port (COM3)");
  EXPECT_EQ(box->itemText(13), "15");
  EXPECT_EQ(box->itemData(13, Qt::ToolTipRole).toString(), "USB-SERIAL CH340 (COM15)");
  // The list shows "number — name".
  QStyleOptionViewItem option;
  option.initFrom(box->view());
  const int text = box->view()->fontMetrics().horizontalAdvance("15 — USB-SERIAL CH340 (COM15)");
  EXPECT_GE(box->view()->itemDelegate()->sizeHint(option, box->model()->index(13, 0)).width(),
            text);

  // Chosen from the list, port 15 opens, and the box's tooltip names the device.
  box->setFocus();
  for (int i = 0; i < 13; ++i) QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentText(), "15");
  EXPECT_EQ(w.StatusPanelText(0), "COM 15");
  EXPECT_EQ(box->toolTip(), "15 — USB-SERIAL CH340 (COM15)");
  Click("Button1");
  ASSERT_EQ(port_.openings.size(), 1u);
  EXPECT_EQ(port_.openings[0].first, 15u);
  // Typed as Windows names it, the same port.
  for (const char* typed : {"COM15", "\\\\.\\COM15"}) {
    TypeInto("ComboBox1", typed);
    Click("Button1");
    EXPECT_EQ(port_.openings.back().first, 15u) << typed;
  }
  EXPECT_TRUE(closer_.boxes.empty());
}

// Panel 0 is 60 pixels wide: a device path is shown by its last part, shortened if need be,
// and whole in the panel's tooltip; the port box shows a text it cannot hold in its tooltip.
TEST_F(WindowTest, ADevicePathIsReadableWholeInPanelZeroAndThePortBox) {
  TForm1& w = OpenWindow(FakeOpener(port_));
  auto* box = Find<QComboBox>("ComboBox1");
  TypeInto("ComboBox1", "12");
  EXPECT_EQ(w.StatusPanelShown(0), "COM 12");
  EXPECT_EQ(w.StatusPanelToolTip(0), "");
  EXPECT_EQ(box->toolTip(), "");

  const QString path = QStringLiteral("/dev/ttyUSB0");
  TypeInto("ComboBox1", path);
  EXPECT_EQ(w.StatusPanelText(0), "COM " + path);
  EXPECT_EQ(w.StatusPanelShown(0), "ttyUSB0");
  EXPECT_EQ(w.StatusPanelToolTip(0), "COM " + path);
  EXPECT_EQ(box->toolTip(), path);

  const QString by_id =
      QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  TypeInto("ComboBox1", by_id);
  const QString shown = w.StatusPanelShown(0);
  EXPECT_TRUE(shown.startsWith("usb") && shown.contains(QChar(0x2026)) && shown.endsWith("0"))
      << shown.toStdString();
  auto* panel = Find<QLabel>("StatusBar1Panel0");
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
  EXPECT_EQ(w.StatusPanelToolTip(0), "COM " + by_id);
  EXPECT_EQ(box->toolTip(), by_id);
  // The opening writes the panel the same way.
  Click("Button1");
  EXPECT_EQ(w.StatusPanelText(0), "COM " + by_id);
  EXPECT_EQ(w.StatusPanelShown(0), shown);
}

TEST_F(WindowTest, WhyThePortFailedIsPanelOnesToolTipUntilPanelOneChanges) {
  bool fail = true;
  TForm1& w = OpenWindow([&](unsigned, int32_t, Receiver& receiver) -> std::unique_ptr<Link> {
    if (fail) throw EComPortError("Ошибка подключения  COM порта", "/dev/ttyS0: нет доступа.");
    return FakeOpener(port_)(1, 115200, receiver);
  });
  Click("Button1");
  EXPECT_EQ(w.StatusPanelText(1), "Ошибка подключения \u0421\u041e\u041c порта.");
  EXPECT_EQ(w.StatusPanelToolTip(1), "/dev/ttyS0: нет доступа.");
  EXPECT_EQ(w.StatusPanelToolTip(0), "");
  TypeInto("ComboBox1", "2");
  EXPECT_EQ(w.StatusPanelText(1), "");
  EXPECT_EQ(w.StatusPanelToolTip(1), "");

  Click("Button1");
  EXPECT_EQ(w.StatusPanelToolTip(1), "/dev/ttyS0: нет доступа.");
  fail = false;
  Click("Button1");
  EXPECT_EQ(w.StatusPanelText(1), "Порт подключен.");
  EXPECT_EQ(w.StatusPanelToolTip(1), "");
}

TEST_F(WindowTest, QtsOwnTextsAreRussian) {
  OpenWindow();
  // The buttons of the boxes, the memos' context menus and the file dialogs.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
  EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Copy"), "&Копировать");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), "&Открыть");
}

TEST_F(WindowTest, ChoosingAPortFromTheListCountsAsAChange) {
  TForm1& w = OpenWindow();
  auto* box = Find<QComboBox>("ComboBox1");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(w.StatusPanelText(0), "COM 2");
  EXPECT_EQ(w.exchange().port_text, "2");
}

}  // namespace
}  // namespace kront::testing
