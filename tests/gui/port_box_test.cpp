// The port and speed boxes: what typing and choosing do to the status bar and the exchange,
// and a port text that is no number reaching the error box instead of a port.

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "window_fixture.h"

namespace kront::test {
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
  EXPECT_TRUE(box.text.contains("abc")) << box.text.toStdString();
  EXPECT_TRUE(port_.opens.empty());
  EXPECT_EQ(w.StatusPanelText(0), "COM abc");
  EXPECT_EQ(w.StatusPanelText(1), "");
  EXPECT_FALSE(w.exchange().flag_port);

  // The program goes on: with a number the same button opens that port.
  TypeInto("ComboBox1", "3");
  Click("Button1");
  EXPECT_EQ(closer_.boxes.size(), 1u);
  ASSERT_EQ(port_.opens.size(), 1u);
  EXPECT_EQ(port_.opens[0], std::make_pair(3u, 115200));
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
  ASSERT_EQ(port_.opens.size(), 1u);
  EXPECT_EQ(port_.opens[0].second, 14400);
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
}  // namespace kront::test
