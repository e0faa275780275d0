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
    StartEmulator({});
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
    StopEmulator();
  }
  // Starts kront-emu on "ttyKRONT" with its tape emptied, with `faults` among its options.
  void StartEmulator(const QStringList& faults) {
    QFile::remove(TapePath());
    std::vector<std::string> argv{KRONT_EMU_PATH,
                                  "--link",
                                  dir_.filePath("ttyKRONT").toStdString(),
                                  "--tape",
                                  TapePath().toStdString(),
                                  "--date",
                                  "15.03.25",
                                  "--time",
                                  "09:05"};
    for (const QString& f : faults) argv.push_back(f.toStdString());
    emu_ = std::make_unique<Process>(argv);
    std::string device;
    ASSERT_TRUE(emu_->ReadLine(device));
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  }
  void StopEmulator() {
    if (emu_) emu_->Stop(3000);
    emu_.reset();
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
      return window_->StatusPanelText(1) == text && !window_->exchange().running() &&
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
  EXPECT_FALSE(window_->exchange().link_open());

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
            missing +
                ": нет такого устройства (No such file or directory). Проверьте, подключён ли "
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

// What panel 1 says at the end of a print job against the emulator's faults, and what the
// tape holds: a job in which a line failed, or that stopped early, never ends looking like
// success.
TEST_F(ButtonsTest, TheEndOfAPrintJobSaysTheTruth) {
  QStringList test_text;
  for (const std::string& line : TestTextUtf8()) {
    const QString text = QString::fromStdString(line);
    test_text << (text.startsWith('!') ? text.mid(1) : text);
  }
  struct Case {
    const char* name;
    QStringList faults;
    QString memo2;  // empty: the test text
    QString panel;
    QStringList tape;
    bool tooltip;  // the reason in panel 1's tooltip
  } cases[] = {
      {"error 50 on the third line: it goes again",
       {"--error", "17=50@2"},
       "",
       "Ошибок нет-00",
       test_text,
       false},
      {"error 50 every time",
       {"--error", "17=50"},
       "",
       "Строка 2 из 13: Идет печать предыдущей команды-50",
       {test_text[0], test_text[3], test_text[6]},
       false},
      {"a hang-up",
       {"--hangup-after", "3"},
       "",
       "Строка 4 из 13: Нет связи. Отправлено строк: 3 из 13.",
       test_text.mid(0, 3),
       true},
      {"a busy register", {"--enq-ack", "5"}, "", "Ошибок нет-00", test_text, false},
      {"a \"!\" line of 27 characters is printed whole",
       {},
       "!Двадцать семь символов тут",
       "Ошибок нет-00",
       {"Двадцать семь ", "символов тут"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopEmulator();
    StartEmulator(c.faults);
    Find<MemoEdit>("Memo2")->SetText(c.memo2);
    Click(c.memo2.isEmpty() ? "Button4" : "Button3");
    EXPECT_TRUE(Ends(c.panel)) << window_->StatusPanelText(1).toStdString();
    EXPECT_EQ(Tape(), c.tape);
    EXPECT_EQ(!window_->StatusPanelToolTip(1).isEmpty(), c.tooltip);
  }
}

// A double click on "Печать" prints once; a click on "Продвинуть ленту" during the job feeds
// at once, and the abandoned job is named when the feed ends.
TEST_F(ButtonsTest, ASecondClickDoesNotPrintAgainAndAnotherButtonSaysWhatItStopped) {
  StopEmulator();
  StartEmulator({"--print-ms", "100"});
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  Find<MemoEdit>("Memo2")->SetText("one\ntwo\nthree");
  Click("Button3");
  Click("Button3");
  ASSERT_TRUE(Ends("Ошибок нет-00"));
  EXPECT_EQ(Tape(), QStringList({"one", "two", "three"}));

  Click("Button3");
  ASSERT_TRUE(WaitFor([&] { return Tape().size() == 4; }));
  Find<SpinEdit>("SpinEdit1")->setValue(1);
  Click("Button5");
  ASSERT_TRUE(WaitFor([&] { return !window_->exchange().running(); }));
  // Where the job was when the click came depends on the timing; that it is told does not.
  EXPECT_TRUE(window_->StatusPanelText(1).startsWith("Ошибок нет-00 Печать прервана на строке "))
      << window_->StatusPanelText(1).toStdString();
  EXPECT_TRUE(window_->StatusPanelText(1).contains(" из 3, отправлено строк: "));
  EXPECT_EQ(Tape().last(), "·");
}

// A port number outside 1 … 255 opens nothing and says so in a box.
TEST_F(WindowTest, APortNumberOutOfRangeOpensNothing) {
  OpenWindow(FakeOpener(port_));
  for (const char* text : {"257", "0", "-1"}) {
    closer_.boxes.clear();
    TypeInto("ComboBox1", text);
    Click("Button1");
    ASSERT_TRUE(WaitFor([&] { return !closer_.boxes.empty(); }));
    EXPECT_EQ(closer_.boxes[0].text,
              QString("Номер порта '%1' вне допустимых пределов: от 1 до 255.").arg(text));
  }
  EXPECT_TRUE(port_.openings.empty());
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
