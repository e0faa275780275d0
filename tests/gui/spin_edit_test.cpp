// The line-count box SpinEdit1: one typed character, digits and signs only, a text that is no
// number read as 1, the range kept by the arrows and restored when focus leaves; and the feed
// frame carrying the value a button's handler sees.

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "spin_edit.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

// The feed frame for `lines` with the default password 7319 (97h 1Ch 00h 00h), worked out by
// hand: STX, LEN 7, CMD 29h, password, flags 02h, lines, and the XOR of LEN through lines.
// 07h ^ 29h ^ 97h ^ 1Ch ^ 02h = A7h.
std::vector<uint8_t> FeedFrame(uint8_t lines) {
  return {0x02, 0x07, 0x29, 0x97,  0x1C,
          0x00, 0x00, 0x02, lines, static_cast<uint8_t>(0xA7 ^ lines)};
}

TEST_F(WindowTest, TypedTextOfTheSpinBoxAndTheFeedFrameTheButtonSends) {
  struct Case {
    const char* keys;
    QString typed;  // the box's text right after typing
    int value;      // its value then
    QString shown;  // its text once the button took the focus
    uint8_t lines;  // in the feed frame
  };
  const Case cases[] = {
      {"7", "7", 7, "7", 7}, {"73", "7", 7, "7", 7},  // a second character is refused
      {"0", "0", 0, "1", 1},                          // out of range: the bound when focus leaves
      {"a", "5", 5, "5", 5},  // not a digit or sign: refused, the old text stays
      {"-", "-", 1, "-", 1},  // no number: reads as the minimum
      {"+", "+", 1, "+", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    OpenWindow(FakeOpener(port_));
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto* spin = Find<SpinEdit>("SpinEdit1");
    EXPECT_EQ(spin->text(), "5");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, c.keys);
    EXPECT_EQ(spin->text(), c.typed);
    EXPECT_EQ(spin->value(), c.value);
    Click("Button5");
    EXPECT_EQ(spin->text(), c.shown);
    ASSERT_EQ(port_.sent.size(), 1u);
    EXPECT_EQ(port_.sent[0], FeedFrame(c.lines));
    window_.reset();
    port_ = FakePort();
  }
}

TEST_F(WindowTest, TheArrowsKeepTheSpinBoxWithinOneToThirty) {
  OpenWindow(FakeOpener(port_));
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* spin = Find<SpinEdit>("SpinEdit1");
  spin->setFocus();
  for (int i = 0; i < 40; ++i) QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->text(), "30");
  EXPECT_EQ(spin->value(), 30);
  Click("Button5");
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0], FeedFrame(30));

  // Two characters made by the arrows: typing cannot add a third, deleting is allowed.
  spin->setFocus();
  spin->findChild<QLineEdit*>()->end(false);
  QTest::keyClicks(spin, "1");
  EXPECT_EQ(spin->text(), "30");
  QTest::keyClick(spin, Qt::Key_Backspace);
  EXPECT_EQ(spin->text(), "3");

  for (int i = 0; i < 40; ++i) QTest::keyClick(spin, Qt::Key_Down);
  EXPECT_EQ(spin->text(), "1");
  EXPECT_EQ(spin->value(), 1);
}

TEST_F(WindowTest, TheArrowsStepByOneFromTheValueShown) {
  struct Case {
    const char* typed;
    Qt::Key key;
    QString shown;
  };
  const Case cases[] = {
      {"0", Qt::Key_Up, "1"},  // not 2: from 0, not from the bound
      {"0", Qt::Key_Down, "1"}, {"7", Qt::Key_Up, "8"}, {"7", Qt::Key_Down, "6"},
      {"1", Qt::Key_Down, "1"}, {"-", Qt::Key_Up, "2"},  // no number reads as 1
  };
  OpenWindow(FakeOpener(port_));
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  auto* spin = Find<SpinEdit>("SpinEdit1");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.key == Qt::Key_Up ? " Up" : " Down"));
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, c.typed);
    ASSERT_EQ(spin->text(), c.typed);
    QTest::keyClick(spin, c.key);
    EXPECT_EQ(spin->text(), c.shown);
  }
}

}  // namespace
}  // namespace kront::testing
