// Every button against kront-emu through the real serial link: the status texts, the state
// report in Memo1, what arrives on the emulator's tape, and the box for an empty memo.

#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QTabWidget>

#include "codec.h"
#include "memo_edit.h"
#include "process.h"
#include "spin_edit.h"
#include "test_text.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

class ButtonsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
#ifndef KRONT_EMU_PATH
    GTEST_SKIP() << "kront-emu is not built";
#else
    emu_ = std::make_unique<Process>(std::vector<std::string>{
        KRONT_EMU_PATH, "--link", dir_.filePath("ttyKRONT").toStdString(), "--tape",
        TapePath().toStdString(), "--date", "15.03.25", "--time", "09:05"});
    std::string device;
    ASSERT_TRUE(emu_->ReadLine(device));
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
    // COM1 is the emulator, COM2 a device that does not exist.
    QSettings ini(IniPath(), QSettings::IniFormat);
    ini.setValue("Ports/COM1", dir_.filePath("ttyKRONT"));
    ini.setValue("Ports/COM2", dir_.filePath("nothing here"));
    ini.sync();
    OpenWindow();
#endif
  }
  void TearDown() override {
    WindowTest::TearDown();
    if (emu_) emu_->Stop(3000);
  }
  QString TapePath() const { return dir_.filePath("tape.txt"); }
  QStringList Tape() const {
    QFile file(TapePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeLast();  // behind the last line end
    return lines;
  }
  // Waits until the exchange has ended and panel 1 shows `text`.
  bool Ends(const QString& text) {
    return WaitFor([&] {
      return window_->StatusPanelText(1) == text && !window_->exchange().busy() &&
             !window_->Timer1Enabled();
    });
  }
  QStringList Memo1Lines() const {
    const QString text = window_->findChild<MemoEdit*>("Memo1")->Text();
    return text.isEmpty() ? QStringList() : text.split('\n');
  }

  std::unique_ptr<Process> emu_;
};

TEST_F(ButtonsTest, TheLinkCheckOpensThePortAndFindsTheRegister) {
  Click("Button1");
  EXPECT_TRUE(Ends("С ФР установлена связь."));
  EXPECT_EQ(window_->StatusPanelText(0), "COM 1");
  EXPECT_FALSE(window_->exchange().flag_port);

  TypeInto("ComboBox1", "2");  // no device behind it
  Click("Button1");
  EXPECT_EQ(window_->StatusPanelText(0), "COM 2");
  EXPECT_EQ(window_->StatusPanelText(1), "Ошибка подключения \u0421\u041e\u041c порта.");
  EXPECT_TRUE(closer_.boxes.empty());
}

TEST_F(ButtonsTest, ATypedDevicePathOpensThatDeviceIsShownAndStored) {
  const QString device = dir_.filePath("ttyKRONT");
  TypeInto("ComboBox1", device);
  Click("Button1");
  EXPECT_TRUE(Ends("С ФР установлена связь."));
  EXPECT_EQ(window_->StatusPanelText(0), "COM " + device);
  EXPECT_EQ(window_->StatusPanelToolTip(1), "");

  // A path with nothing behind it: the status text as for any port, the reason in its tooltip.
  const QString missing = dir_.filePath("gone");
  TypeInto("ComboBox1", missing);
  Click("Button2");
  EXPECT_EQ(window_->StatusPanelText(0), "COM " + missing);
  EXPECT_EQ(window_->StatusPanelText(1), "Ошибка подключения \u0421\u041e\u041c порта.");
  EXPECT_EQ(window_->StatusPanelToolTip(1),
            missing + ": нет такого устройства (No such file or directory). Проверьте, подключён ли "
                      "адаптер, или выберите порт из списка.");
  EXPECT_TRUE(closer_.boxes.empty());

  // Stored at close and opened again at the next start.
  TypeInto("ComboBox1", device);
  CloseWindow();
  EXPECT_EQ(QSettings(IniPath(), QSettings::IniFormat).value("Prt/prtok").toString(), device);
  OpenWindow();
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), device);
  Click("Button2");
  EXPECT_TRUE(Ends("Ошибок нет-00"));
}

TEST_F(ButtonsTest, TheStateRequestAddsFiveReportLinesEachTime) {
  const QStringList report = {"Режим ФР -Закрытая смена.", "Подрежим ФР -Бумага есть.",
                              "Дата  15.03.25", "Время  09-05", "Заводской номер  123456"};
  Click("Button2");
  ASSERT_TRUE(Ends("Ошибок нет-00"));
  EXPECT_EQ(Memo1Lines(), report);
  Click("Button2");
  ASSERT_TRUE(WaitFor([&] { return Memo1Lines().size() == 10; }));
  EXPECT_EQ(Memo1Lines(), report + report);
}

TEST_F(ButtonsTest, PrintingMemo2SendsEachDisplayedLineAndALongLineAsSeveral) {
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* memo = Find<MemoEdit>("Memo2");
  memo->SetText(
      "Первая строка\n"
      "Очень длинная строка текста, которая не помещается в одну строку поля и переносится\n"
      "!short command");
  const int count = window_->MemoLineCount(Memo::Memo2);
  ASSERT_GT(count, 4);
  QStringList expected;
  for (int i = 0; i < count; ++i) {
    expected << QString::fromStdString(Cp1251ToUtf8(window_->MemoLine(Memo::Memo2, i)));
  }
  expected.last() = "short command";  // the "!" selects the other print command

  Click("Button3");
  ASSERT_TRUE(WaitFor([&] { return Tape().size() == count; }));
  EXPECT_TRUE(Ends("Ошибок нет-00"));
  EXPECT_EQ(Tape(), expected);
  EXPECT_EQ(Tape().mid(1, count - 2).join(""),
            "Очень длинная строка текста, которая не помещается в одну строку поля и переносится");
}

TEST_F(ButtonsTest, TheTestButtonPrintsTheThirteenLinesOfTheTestText) {
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  Find<MemoEdit>("Memo2")->SetText("not this");
  QStringList expected;
  for (const std::string& line : TestTextUtf8()) {
    const QString text = QString::fromStdString(line);
    expected << (text.startsWith('!') ? text.mid(1) : text);
  }
  Click("Button4");
  ASSERT_TRUE(WaitFor([&] { return Tape().size() == 13; }));
  EXPECT_TRUE(Ends("Ошибок нет-00"));
  EXPECT_EQ(Tape(), expected);
}

TEST_F(ButtonsTest, AnEmptyMemoGetsTheBoxAndPrintsNothing) {
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  Click("Button3");
  ASSERT_TRUE(WaitFor([&] { return !closer_.boxes.empty(); }));
  EXPECT_EQ(closer_.boxes[0].text, "Нет текста для печати!");
  EXPECT_EQ(closer_.boxes[0].buttons, QMessageBox::Ok);
  EXPECT_TRUE(Tape().isEmpty());
  EXPECT_FALSE(window_->Timer1Enabled());
}

TEST_F(ButtonsTest, FeedAndCutReachTheTape) {
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  Find<SpinEdit>("SpinEdit1")->setValue(3);
  Click("Button5");
  ASSERT_TRUE(Ends("Ошибок нет-00"));
  window_->SetStatusPanel(1, "");
  Click("Button6");
  ASSERT_TRUE(Ends("Ошибок нет-00"));
  EXPECT_EQ(Tape(), QStringList({"·", "·", "·", "✂------------------------"}));
}

// The operator empties Memo2 while its job runs: the job ends as done once the line that is
// due no longer exists, without the nothing-to-print box and with the port closed.
TEST_F(WindowTest, AMemoEmptiedWhileItsJobRunsEndsTheJobAsDone) {
  OpenWindow(FakeOpener(port_));
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* memo = Find<MemoEdit>("Memo2");
  memo->SetText("first\nsecond");
  Click("Button3");
  port_.Deliver({0x15});  // NAK: line 0 goes out
  ASSERT_EQ(port_.sent.size(), 2u);
  memo->SetText("");
  port_.Deliver({0x06, 0x02, 0x03, 0x17, 0x00, 0x01, 0x15});  // its reply: ACK, then ENQ
  port_.Deliver({0x15});
  EXPECT_TRUE(closer_.boxes.empty());
  EXPECT_EQ(port_.sent.size(), 4u);
  EXPECT_EQ(port_.closes, 1);
  EXPECT_FALSE(window_->Timer1Enabled());
  EXPECT_EQ(window_->StatusPanelText(1), "Ошибок нет-00");
}

}  // namespace
}  // namespace kront::testing
