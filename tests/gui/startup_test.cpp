// Start-up and shut-down: the window as it first appears, the port settings read at show and
// written at close, Timer1 stopped before its first tick.

#include <QComboBox>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "memo_edit.h"
#include "spin_edit.h"
#include "test_text.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

QString Stored(const QString& ini, const char* key) {
  return QSettings(ini, QSettings::IniFormat).value(QLatin1String(key)).toString();
}

void Store(const QString& ini, const QString& port, const QString& speed) {
  QSettings file(ini, QSettings::IniFormat);
  file.setValue("Prt/prtok", port);
  file.setValue("Skrst/skrstok", speed);
}

TEST_F(WindowTest, FirstRunShowsDefaultsAndStoresThemAtClose) {
  TForm1& w = OpenWindow();
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget(), Find<QWidget>("TabSheet1"));
  EXPECT_EQ(w.StatusPanelText(0), "");
  EXPECT_EQ(w.StatusPanelText(1), "");
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "1");
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), "115200");
  EXPECT_TRUE(Find<MemoEdit>("Memo1")->Text().isEmpty());
  EXPECT_TRUE(Find<MemoEdit>("Memo2")->Text().isEmpty());
  CloseWindow();
  EXPECT_EQ(Stored(IniPath(), "Prt/prtok"), "1");
  EXPECT_EQ(Stored(IniPath(), "Skrst/skrstok"), "115200");
}

TEST_F(WindowTest, StoredValuesAreShownWithoutTouchingTheStatusBar) {
  struct Case {
    QString port, speed;
  };
  // An empty stored text is taken as it is; texts that are no valid port or speed are not
  // refused here.
  for (const Case& c : {Case{"7", "9600"}, Case{"", ""}, Case{"abc", "14400"}}) {
    SCOPED_TRACE(c.port.toStdString() + " / " + c.speed.toStdString());
    Store(IniPath(), c.port, c.speed);
    TForm1& w = OpenWindow();
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), c.port);
    EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), c.speed);
    EXPECT_EQ(w.exchange().port_text, c.port.toStdString());
    EXPECT_EQ(w.exchange().speed_text, c.speed.toStdString());
    EXPECT_EQ(w.StatusPanelText(0), "");
    EXPECT_EQ(w.StatusPanelText(1), "");
    CloseWindow();
    EXPECT_EQ(Stored(IniPath(), "Prt/prtok"), c.port);
    EXPECT_EQ(Stored(IniPath(), "Skrst/skrstok"), c.speed);
  }
}

TEST_F(WindowTest, ChangesAreStoredOnlyWhenTheWindowIsClosed) {
  OpenWindow();
  TypeInto("ComboBox1", "12");
  TypeInto("ComboBox2", "14400");
  window_.reset();  // the program ends without the window being closed
  EXPECT_FALSE(QFile::exists(IniPath()));

  OpenWindow();
  TypeInto("ComboBox1", "12");
  TypeInto("ComboBox2", "14400");
  CloseWindow();
  EXPECT_EQ(Stored(IniPath(), "Prt/prtok"), "12");
  EXPECT_EQ(Stored(IniPath(), "Skrst/skrstok"), "14400");
}

TEST_F(WindowTest, Timer1IsCreatedRunningAndStoppedByShowingTheWindow) {
  settings_ = std::make_unique<SettingsStore>();
  window_ = std::make_unique<TForm1>(*settings_);
  auto* timer = window_->findChild<QTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_TRUE(window_->Timer1Enabled());
  window_->show();
  EXPECT_FALSE(window_->Timer1Enabled());
}

TEST_F(WindowTest, TheWindowHasItsFixedShape) {
  TForm1& w = OpenWindow();
  // The client area under the menu bar, and nothing the user can resize or maximise.
  EXPECT_EQ(w.centralWidget()->size(), QSize(567, 454));
  EXPECT_EQ(w.statusBar()->height(), 19);
  EXPECT_EQ(w.height(), w.menuBar()->height() + 473);
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(w.windowTitle(), "Кронт-ФР-К,Кронт-ФР-Ф ПЕЧАТЬ v1");
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->geometry(), QRect(0, 0, 567, 454));

  // Status bar: panel 0 of 60 pixels, panel 1 taking the rest of the width.
  auto* panel0 = Find<QLabel>("StatusBar1Panel0");
  auto* panel1 = Find<QLabel>("StatusBar1Panel1");
  EXPECT_EQ(panel0->width(), 60);
  EXPECT_GE(panel1->geometry().right(), w.width() - 6);
  EXPECT_LE(panel1->x(), 70);

  struct Control {
    const char* name;
    const char* page;
    QRect rect;
    QString text;
  };
  const Control controls[] = {
      {"Label42", "TabSheet1", {32, 80, 0, 0}, "СОМ порт"},
      {"ComboBox1", "TabSheet1", {104, 80, 73, 21}, "1"},
      {"Label43", "TabSheet1", {32, 128, 0, 0}, "Скорость"},
      {"ComboBox2", "TabSheet1", {104, 128, 73, 21}, "115200"},
      {"Button1", "TabSheet1", {40, 176, 129, 25}, "Проверка связи"},
      {"Button2", "TabSheet1", {40, 240, 129, 25}, "Состояние ФР"},
      {"Memo1", "TabSheet1", {224, 88, 313, 161}, ""},
      {"Memo3", "TabSheet1", {224, 296, 313, 57}, ""},
      {"Memo2", "TabSheet2", {16, 16, 321, 393}, ""},
      {"Button3", "TabSheet2", {382, 48, 110, 25}, "Печать"},
      {"Button4", "TabSheet2", {382, 104, 110, 25}, "Тест"},
      {"Button5", "TabSheet2", {382, 192, 110, 25}, "Продвинуть ленту"},
      {"SpinEdit1", "TabSheet2", {389, 235, 52, 22}, "5"},
      {"Label1", "TabSheet2", {448, 240, 0, 0}, "строк"},
      {"Button6", "TabSheet2", {382, 296, 110, 25}, "Отрезать чек"},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* widget = Find<QWidget>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), c.page);
    EXPECT_EQ(widget->pos(), c.rect.topLeft());
    if (!c.rect.isEmpty()) {
      EXPECT_EQ(widget->size(), c.rect.size());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.text);
      EXPECT_FALSE(button->isDefault() || button->autoDefault());
    }
  }
  // The label's "СОМ" is Cyrillic, unlike the Latin "COM " of the status bar.
  EXPECT_EQ(Find<QLabel>("Label42")->text().left(3), QString::fromUtf8("\u0421\u041e\u041c"));
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->tabText(0), "Настройка");
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->tabText(1), "Печать");

  auto items = [this](const char* name) {
    QStringList list;
    auto* box = Find<QComboBox>(name);
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
  };
  // The port numbers, then the serial devices of this machine (the port box's own test).
  EXPECT_EQ(items("ComboBox1").mid(0, 13), QString("1 2 3 4 5 6 7 8 9 10 11 12 13").split(' '));
  EXPECT_EQ(items("ComboBox2"),
            QString("2400 4800 9600 19200 38400 56000 57600 115200").split(' '));

  auto* menu = Find<QMenu>("N1");
  EXPECT_EQ(menu->title(), "Образец текста");
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Открыть");
  EXPECT_EQ(menu->actions()[1]->text(), "Сохранить");
  EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());

  // Focus moves through the controls of each page in the given order.
  const QStringList order = {"ComboBox2", "ComboBox1", "Button1", "Memo1",   "Button2",  "Memo2",
                             "Button3",   "Button4",   "Button5", "Button6", "SpinEdit1"};
  QStringList seen;
  QWidget* at = Find<QWidget>("ComboBox2");
  for (int step = 0; step < 200 && seen.size() < order.size();
       ++step, at = at->nextInFocusChain()) {
    if (order.contains(at->objectName()) && !seen.contains(at->objectName())) {
      seen << at->objectName();
    }
  }
  EXPECT_EQ(seen, order);
  // The memos that are printed wrap in the fixed-width font the project installs.
  EXPECT_EQ(QFontInfo(Find<QWidget>("Memo2")->font()).family(), "DejaVu Sans Mono");
  EXPECT_EQ(QFontInfo(Find<QWidget>("Memo3")->font()).family(), "DejaVu Sans Mono");
}

TEST_F(WindowTest, TheHiddenTestTextHasThirteenLinesTheLastFourEmpty) {
  TForm1& w = OpenWindow();
  EXPECT_FALSE(Find<QWidget>("Memo3")->isVisible());
  ASSERT_EQ(w.MemoLineCount(Memo::Memo3), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(w.MemoLine(Memo::Memo3, i), TestTextCp1251().at(i)) << i;
  }
  for (int i = 9; i < 13; ++i) EXPECT_EQ(w.MemoLine(Memo::Memo3, i), "") << i;
}

TEST_F(WindowTest, TheFirstControlHasTheFocusAndEnterPressesAFocusedButton) {
  OpenWindow(FakeOpener(port_));
  EXPECT_TRUE(Find<QComboBox>("ComboBox2")->hasFocus());

  // Enter and the keypad's Enter press the button that has the focus, as Space does; the
  // first message sent tells which operation started.
  struct Case {
    const char* button;
    int page;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<uint8_t> first_bytes;  // of the message sent
  };
  const Case cases[] = {
      {"Button1", 0, Qt::Key_Return, Qt::NoModifier, {0x05}},
      {"Button2", 0, Qt::Key_Enter, Qt::KeypadModifier, {0x02, 0x05, 0x11}},
      {"Button3", 1, Qt::Key_Return, Qt::NoModifier, {0x05}},
      {"Button5", 1, Qt::Key_Return, Qt::NoModifier, {0x02, 0x07, 0x29}},
      {"Button6", 1, Qt::Key_Space, Qt::NoModifier, {0x02, 0x06, 0x25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(c.page);
    auto* button = Find<QPushButton>(c.button);
    button->setFocus();
    port_.sent.clear();
    QTest::keyClick(button, c.key, c.modifiers);
    ASSERT_EQ(port_.sent.size(), 1u);
    EXPECT_EQ(
        std::vector<uint8_t>(port_.sent[0].begin(), port_.sent[0].begin() + c.first_bytes.size()),
        c.first_bytes);
  }
  // Enter with Ctrl, or in another control, presses nothing.
  port_.sent.clear();
  QTest::keyClick(Find<QPushButton>("Button6"), Qt::Key_Return, Qt::ControlModifier);
  Find<QComboBox>("ComboBox1")->setFocus();
  QTest::keyClick(Find<QComboBox>("ComboBox1"), Qt::Key_Return);
  EXPECT_TRUE(port_.sent.empty());
}

}  // namespace
// The icon is built in and set once the window has been painted, off the way to the first paint.
TEST_F(WindowTest, TheWindowGetsTheProgramsIconOnceItIsPainted) {
  TForm1& w = OpenWindow();
  ASSERT_TRUE(WaitFor([&] { return !w.windowIcon().isNull(); }));
  EXPECT_EQ(w.windowIcon().availableSizes(),
            QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
  EXPECT_FALSE(w.windowIcon().pixmap(32).isNull());
}

}  // namespace kront::testing
