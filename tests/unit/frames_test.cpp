// The bytes of every message, worked out by hand. The operator password 7319 is 1C97h, sent
// little-endian as 97 1C 00 00.
#include <gtest/gtest.h>

#include "codec.h"
#include "exchange_fixture.h"

namespace kront::testing {
namespace {

using Frames = ExchangeTest;

TEST_F(Frames, StateRequest) {
  ex.Button2Click();
  EXPECT_EQ(LastSent(), (Bytes{0x02, 0x05, 0x11, 0x97, 0x1C, 0x00, 0x00, 0x9F}));
}

TEST_F(Frames, FeedCarriesTheSpinValue) {
  ex.Button5Click();
  EXPECT_EQ(LastSent(), (Bytes{0x02, 0x07, 0x29, 0x97, 0x1C, 0x00, 0x00, 0x02, 0x05, 0xA2}));
  win.spin = 30;  // 1Eh: the check byte changes by 05h ^ 1Eh
  ex.Stop();      // a click on the running feed's own button would start nothing
  ex.Button5Click();
  EXPECT_EQ(LastSent(), (Bytes{0x02, 0x07, 0x29, 0x97, 0x1C, 0x00, 0x00, 0x02, 0x1E, 0xB9}));
}

TEST_F(Frames, Cut) {
  ex.Button6Click();
  EXPECT_EQ(LastSent(), (Bytes{0x02, 0x06, 0x25, 0x97, 0x1C, 0x00, 0x00, 0x00, 0xA8}));
}

TEST_F(Frames, AnotherPasswordGoesIntoEveryFrame) {
  ex.operator_password = 0x12345678;
  ex.Button2Click();
  // 05 ^ 11 ^ 78 ^ 56 ^ 34 ^ 12 = 1C
  EXPECT_EQ(LastSent(), (Bytes{0x02, 0x05, 0x11, 0x78, 0x56, 0x34, 0x12, 0x1C}));
}

TEST_F(Frames, EnqAndAck) {
  ex.Button1Click();
  EXPECT_EQ(LastSent(), Bytes{0x05});
  win.memo2 = {"x"};
  ex.Button3Click();
  Deliver({0x15});
  Deliver({0x06, 0x02, 0x03, 0x17, 0x00, 0x01, 0x15});
  EXPECT_EQ(LastSent(), Bytes{0x06});
}

// A print line frame: the header, the text field and the check byte.
Bytes LineFrame(bool short_line, const Bytes& text, uint8_t lrc) {
  Bytes f = {0x02,
             uint8_t(short_line ? 0x1A : 0x2E),
             uint8_t(short_line ? 0x12 : 0x17),
             0x97,
             0x1C,
             0x00,
             0x00,
             0x02};
  f.resize(f.size() + (short_line ? 20 : 40), 0x00);  // the text field
  std::copy(text.begin(), text.end(), f.begin() + 8);
  f.push_back(lrc);
  return f;
}

// Sends one line of Memo2 and returns its frame.
class LineFrames : public ExchangeTest {
 protected:
  Bytes Send(const std::string& line) {
    win.memo2 = {line};
    ex.Stop();  // the job before, so that the click starts a new one
    ex.Button3Click();
    Deliver({0x15});
    return LastSent();
  }
};

TEST_F(LineFrames, Cases) {
  const Bytes digits36 = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1',
                          '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3',
                          '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5'};
  struct Case {
    const char* name;
    std::string line;
    Bytes frame;
  } cases[] = {
      // 2E^17^97^1C^02 = B0, and 40 zero bytes.
      {"empty line", "", LineFrame(false, {}, 0xB0)},
      // 1A^12^97^1C^02 = 81; the "!" itself is not sent.
      {"lone !", "!", LineFrame(true, {}, 0x81)},
      {"AB", "AB", LineFrame(false, {'A', 'B'}, 0xB3)},
      // Only the first 36 of 50 characters; offsets 44..47 stay 00.
      // (The hosts wrap such lines first; the frame never takes more than its field.)
      {"50 characters", "01234567890123456789012345678901234567890123456789",
       LineFrame(false, digits36, 0xB0)},
      // "!" and 25 letters: the first 19 after the "!" (A..S, which XOR to 40h).
      {"! and 25", "!ABCDEFGHIJKLMNOPQRSTUVWXY",
       LineFrame(true,
                 {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                  'Q', 'R', 'S'},
                 0xC1)},
      // A blank before the "!" makes an ordinary line keeping both: B0^20^21 = B1.
      {"blank then !", " !", LineFrame(false, {' ', '!'}, 0xB1)},
      // Cyrillic А is C0h in Windows-1251: B0^C0 = 70.
      {"Cyrillic A", Utf8ToCp1251("А"), LineFrame(false, {0xC0}, 0x70)},
  };
  for (const auto& c : cases) {
    const Bytes sent = Send(c.line);
    EXPECT_EQ(sent, c.frame) << c.name;
    // Every frame is LEN + 3 bytes and ends in the XOR of LEN .. last data byte.
    ASSERT_EQ(sent.size(), sent[1] + 3u) << c.name;
    uint8_t x = 0;
    for (size_t k = 1; k + 1 < sent.size(); ++k) x ^= sent[k];
    EXPECT_EQ(sent.back(), x) << c.name;
  }
}

TEST_F(LineFrames, ShortLineAfterLongCarriesNothingOfIt) {
  Send("0123456789012345678901234567890123456789");
  // 2E^17^97^1C^02^'x'(78h) = C8.
  EXPECT_EQ(Send("x"), LineFrame(false, {'x'}, 0xC8));
}

}  // namespace
}  // namespace kront::testing
