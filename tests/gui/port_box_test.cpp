// The port and speed boxes: what typing and choosing do to the status bar and the exchange,
// and a port text that is no number reaching the error box instead of a port.

#include <QAbstractItemView>
#include <QComboBox>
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
  QStringList numbers;
  for (int i = 0; i < 13; ++i) numbers << box->itemText(i);
  EXPECT_EQ(numbers, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}));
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
