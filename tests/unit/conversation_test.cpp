// Whole conversations of the exchange against the fake link and window: bytes in any split,
// timer ticks by hand.
#include <gtest/gtest.h>

#include "exchange_fixture.h"

namespace kront::testing {
namespace {

const Bytes kNak = {0x15};
const Bytes kAck = {0x06};
const Bytes kEnq = {0x05};
// Replies with one data byte: 06 02 03 CMD ERR 01 LRC, LRC = 03^CMD^ERR^01.
const Bytes kCutOk = {0x06, 0x02, 0x03, 0x25, 0x00, 0x01, 0x27};
const Bytes kFeedOk = {0x06, 0x02, 0x03, 0x29, 0x00, 0x01, 0x2B};
const Bytes kLineOk = {0x06, 0x02, 0x03, 0x17, 0x00, 0x01, 0x15};
const Bytes kShortLineOk = {0x06, 0x02, 0x03, 0x12, 0x00, 0x01, 0x10};

// A full state reply of a register in a closed shift with paper: LEN 28h, 43 bytes and the
// check byte.
Bytes StateReply() {
  Bytes r(44, 0x00);
  r[0] = 0x06;
  r[1] = 0x02;
  r[2] = 0x28;
  r[3] = 0x11;
  r[18] = 0x04;
  r[28] = 0x0F, r[29] = 0x03, r[30] = 0x19;
  r[31] = 0x09, r[32] = 0x05;
  r[35] = 0x40, r[36] = 0xE2, r[37] = 0x01;
  uint8_t x = 0;
  for (size_t k = 2; k < 43; ++k) x ^= r[k];
  r[43] = x;
  return r;
}

// ---------------------------------------------------------------- link check

TEST_F(ExchangeTest, LinkCheckAnswers) {
  struct Case {
    Bytes answer;
    const char* status;
  } cases[] = {
      {kNak, "С ФР установлена связь."},
      {{0x15, 0x06, 0x41}, "С ФР установлена связь."},  // only the first byte counts
      {kAck, "Неверный ответ из ФР."},
      {{0x41}, "Неверный ответ из ФР."},
  };
  for (const auto& c : cases) {
    ex.Button1Click();
    EXPECT_EQ(win.panel[0], "COM 1");
    EXPECT_EQ(win.panel[1], "Порт подключен.");
    EXPECT_TRUE(win.timer);
    EXPECT_EQ(LastSent(), kEnq);
    Deliver(c.answer);
    EXPECT_EQ(win.panel[1], c.status);
    ExpectIdleAndClosed();
  }
}

TEST_F(ExchangeTest, SilenceTimesOutOnTheThirdTickNotBefore) {
  ex.Button1Click();
  ex.Timer1Timer();
  ex.Timer1Timer();
  EXPECT_TRUE(ex.running());
  EXPECT_TRUE(wire.open);
  EXPECT_EQ(win.panel[1], "Порт подключен.");
  ex.Timer1Timer();
  EXPECT_EQ(win.panel[1], "Нет ответа от KKM.");
  ExpectIdleAndClosed();
  ASSERT_NE(win.End(), nullptr);
  EXPECT_EQ(win.End()->why, Why::kNoAnswer);
}

// ---------------------------------------------------------------- opening the link

TEST_F(ExchangeTest, PortAndSpeedTexts) {
  struct Case {
    const char* port;
    const char* speed;
    unsigned port_number;
    int32_t baud;
  } cases[] = {
      {"3", "9600", 3, 9600},
      {"1", "14400", 1, 14400},
      {"1", "56000", 1, 56000},
      {"1", "115200", 1, 115200},
      {"1", "", 1, 115200},
      {"1", "9600 ", 1, 115200},
      {"255", "2400", 255, 2400},
      {"+7", "38400", 7, 38400},
      // A port named as Windows names it, as the Device Manager shows it or as its device.
      {"COM15", "9600", 15, 9600},
      {"com3", "9600", 3, 9600},
      {"\\\\.\\COM15", "9600", 15, 9600},
      {"\\\\.\\cOm7", "9600", 7, 9600},
      {"COM255", "9600", 255, 9600},
  };
  for (const auto& c : cases) {
    ex.port_text = c.port;
    ex.speed_text = c.speed;
    ex.Stop();
    ex.Button1Click();
    EXPECT_EQ(wire.port, c.port_number) << c.port;
    EXPECT_EQ(wire.baud, c.baud) << c.speed;
  }
}

TEST_F(ExchangeTest, PortTextThatIsNoNumberOpensNothing) {
  for (const char* text : {"abc", "", " 1", "1.5", "99999999999", "COM", "COM 15", "COM15 ",
                           "COM-1", "COMx", "\\\\.\\COM", "\\\\?\\COM1", "\\.\\COM1", "LPT1"}) {
    ex.port_text = text;
    win.panel[0] = win.panel[1] = "before";
    EXPECT_THROW(ex.Button1Click(), ConversionError) << text;
    EXPECT_EQ(wire.opens, 0);
    EXPECT_EQ(win.panel[0], "before");
    EXPECT_EQ(win.panel[1], "before");
    EXPECT_FALSE(win.timer);
  }
}

// A number outside 1 … 255 names no port: its low bits would open another device.
TEST_F(ExchangeTest, PortNumbersOutsideTheRangeOpenNothing) {
  for (const char* text :
       {"0", "256", "257", "300", "-1", "2147483647", "COM0", "COM256", "\\\\.\\COM0"}) {
    ex.port_text = text;
    win.panel[0] = win.panel[1] = "before";
    try {
      ex.Button1Click();
      ADD_FAILURE() << "no error for " << text;
    } catch (const PortNumberError& e) {
      EXPECT_EQ(e.Text(), text);
    }
    EXPECT_EQ(wire.opens, 0);
    EXPECT_EQ(win.panel[1], "before");
    EXPECT_FALSE(win.timer);
  }
}

TEST_F(ExchangeTest, ADevicePathOpensThatDeviceWhereTheHostCanOpenOne) {
  std::vector<std::pair<std::string, int32_t>> devices;  // what the device opener was given
  Exchange with_devices(
      win,
      [this](unsigned port, int32_t baud, Receiver& r) -> std::unique_ptr<Link> {
        wire.port = port;
        wire.baud = baud;
        return std::make_unique<FakeLink>(wire, r);
      },
      [&](const std::string& path, int32_t baud, Receiver& r) -> std::unique_ptr<Link> {
        devices.emplace_back(path, baud);
        return std::make_unique<FakeLink>(wire, r);
      });
  with_devices.speed_text = "9600";
  with_devices.port_text = win.port_box = "/dev/ttyUSB0";
  with_devices.Button1Click();
  EXPECT_EQ(devices, (std::vector<std::pair<std::string, int32_t>>{{"/dev/ttyUSB0", 9600}}));
  EXPECT_EQ(win.panel[0], "COM /dev/ttyUSB0");
  EXPECT_EQ(win.panel[1], "Порт подключен.");
  EXPECT_EQ(wire.sent, std::vector<Bytes>{{0x05}});
  EXPECT_TRUE(with_devices.link_open());

  // A number still means a port number; other texts are still no number.
  with_devices.port_text = "4";
  with_devices.Stop();
  with_devices.Button1Click();
  EXPECT_EQ(wire.port, 4u);
  EXPECT_EQ(devices.size(), 1u);
  for (const char* text : {"dev/ttyUSB0", " /dev/ttyUSB0", "abc"}) {
    with_devices.port_text = text;
    with_devices.Stop();
    EXPECT_THROW(with_devices.Button1Click(), ConversionError) << text;
  }
  EXPECT_EQ(devices.size(), 1u);
  EXPECT_EQ(wire.opens, 2);

  // Without a device opener a path is no number either; the failure keeps the text.
  ex.port_text = "/dev/ttyUSB0";
  try {
    ex.Button1Click();
    ADD_FAILURE() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.Text(), "/dev/ttyUSB0");
    EXPECT_STREQ(e.what(), "'/dev/ttyUSB0' is not a valid integer value");
  }
}

TEST_F(ExchangeTest, PortThatDoesNotOpen) {
  wire.fail_open = true;
  win.port_box = "7";
  ex.Button2Click();
  EXPECT_EQ(win.panel[0], "COM 7");
  EXPECT_EQ(win.panel[1], "Ошибка подключения СОМ порта.");
  EXPECT_FALSE(ex.link_open());
  EXPECT_FALSE(win.timer);
  EXPECT_TRUE(wire.sent.empty());
  ASSERT_NE(win.End(), nullptr);
  EXPECT_EQ(win.End()->why, Why::kPortFailed);
  EXPECT_EQ(win.End()->reason, "Ошибка подключения  COM порта");
}

TEST_F(ExchangeTest, ASendThatFailsEndsByTimeout) {
  wire.fail_send = true;
  EXPECT_THROW(ex.Button2Click(), EComPortError);
  EXPECT_TRUE(win.timer);
  Ticks(3);
  EXPECT_EQ(win.panel[1], "Нет ответа от KKM.");
  ExpectIdleAndClosed();
}

// ---------------------------------------------------------------- single commands

TEST_F(ExchangeTest, SingleCommandsInOneChunkAndByteByByte) {
  struct Case {
    const char* name;
    void (Exchange::*button)();
    Bytes reply;
    const char* status;
  } cases[] = {
      {"cut", &Exchange::Button6Click, kCutOk, "Ошибок нет-00"},
      {"feed", &Exchange::Button5Click, kFeedOk, "Ошибок нет-00"},
      {"state", &Exchange::Button2Click, StateReply(), "Ошибок нет-00"},
      {"cut with 71h",
       &Exchange::Button6Click,
       {0x06, 0x02, 0x03, 0x25, 0x71, 0x01, 0x56},
       "Ошибка отрезчика-71"},
  };
  for (const auto& c : cases) {
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_by_one ? " byte by byte" : " in one chunk"));
      wire.sent.clear();
      win.memo1.clear();
      (ex.*c.button)();
      if (one_by_one) {
        // Nothing happens until the check byte, the last of LEN + 4, is in.
        for (size_t k = 0; k + 1 < c.reply.size(); ++k) {
          Deliver({c.reply[k]});
          EXPECT_TRUE(ex.running());
          EXPECT_EQ(wire.sent.size(), 1u);
        }
        Deliver({c.reply.back()});
      } else {
        Deliver(c.reply);
      }
      ASSERT_EQ(wire.sent.size(), 2u);
      EXPECT_EQ(wire.sent[1], kAck);
      EXPECT_EQ(win.panel[1], c.status);
      EXPECT_EQ(LastReply().size(), 2 * (c.reply.size() - 1));  // all but the check byte
      ExpectIdleAndClosed();
    }
  }
}

TEST_F(ExchangeTest, StateRequestAppendsTheReportEachTime) {
  for (int k = 0; k < 2; ++k) {
    ex.Button2Click();
    Deliver(StateReply());
  }
  ASSERT_EQ(win.memo1.size(), 10u);
  EXPECT_EQ(win.memo1[0], "Режим ФР -Закрытая смена.");
  EXPECT_EQ(win.memo1[4], "Заводской номер  123456");
  EXPECT_EQ(win.memo1[9], "Заводской номер  123456");
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  // The report carries the fields without their labels.
  const std::vector<Report> steps = win.Steps();
  ASSERT_TRUE(steps.back().state.has_value());
  EXPECT_EQ(steps.back().state->mode, "Закрытая смена.");
  EXPECT_EQ(steps.back().state->date, "15.03.25");
  EXPECT_EQ(steps.back().state->time, "09-05");
  EXPECT_EQ(steps.back().state->serial, "123456");
}

TEST_F(ExchangeTest, StateReplyTooShortGivesNoReport) {
  ex.Button2Click();
  Deliver({0x06, 0x02, 0x03, 0x11, 0x00, 0x01, 0x13});
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  EXPECT_TRUE(win.memo1.empty());
  EXPECT_FALSE(win.Steps().back().state.has_value());
}

TEST_F(ExchangeTest, NoReportAfterAStateRequestThatTimedOutOrWasCutShort) {
  ex.Button2Click();
  Ticks(3);
  ex.Button6Click();
  Deliver(kCutOk);
  ex.Button2Click();
  ex.Button5Click();  // cuts the state request short
  Deliver(kFeedOk);
  EXPECT_TRUE(win.memo1.empty());
}

TEST_F(ExchangeTest, OperationStartedDuringAnotherClosesTheEarlierLink) {
  ex.Button2Click();
  Deliver({0x06, 0x02});
  ex.Timer1Timer();
  ex.Timer1Timer();
  ex.Button6Click();
  EXPECT_EQ(wire.opens, 2);
  EXPECT_EQ(wire.closes, 1);
  EXPECT_TRUE(wire.open);
  // The state request ended as replaced, and the cut has three ticks of its own.
  ASSERT_NE(win.End(), nullptr);
  EXPECT_EQ(win.End()->operation, Operation::kState);
  EXPECT_EQ(win.End()->why, Why::kReplaced);
  EXPECT_EQ(win.fresh_periods, 2);
  Ticks(2);
  Deliver(kCutOk);
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  EXPECT_TRUE(win.memo1.empty());
  EXPECT_EQ(win.End()->operation, Operation::kCut);
  EXPECT_EQ(win.End()->why, Why::kDone);
}

TEST_F(ExchangeTest, FailedOpeningDuringAnotherEndsBoth) {
  ex.Button2Click();
  wire.fail_open = true;
  ex.Button6Click();
  EXPECT_EQ(win.panel[1], "Ошибка подключения СОМ порта.");
  ExpectIdleAndClosed();
  std::vector<std::pair<Operation, Why>> ends;
  for (const Report& r : win.reports) {
    if (r.step == Step::kEnd) ends.emplace_back(r.operation, r.why);
  }
  EXPECT_EQ(ends, (std::vector<std::pair<Operation, Why>>{{Operation::kState, Why::kReplaced},
                                                          {Operation::kCut, Why::kPortFailed}}));
  // A chunk the closed port had already read changes nothing and sends nothing.
  Deliver(StateReply());
  EXPECT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(win.panel[1], "Ошибка подключения СОМ порта.");
  EXPECT_TRUE(win.memo1.empty());
}

// ---------------------------------------------------------------- taking a reply

std::string HexOf(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) (hex += kDigits[b >> 4]) += kDigits[b & 15];
  return hex;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A reply counts only from a STX on, with LEN, the command that was sent and a right check
// byte; whatever comes in front of it is passed over, and without one the step times out.
TEST_F(ExchangeTest, AReplyIsTakenOnlyWhenItIsOne) {
  struct Case {
    const char* name;
    Bytes received;
    const char* otwet_hex;  // nullptr: no reply, the step ends by its timeout
  };
  const Case cases[] = {
      {"the reply alone", kCutOk, "060203250001"},
      {"bytes after it", Cat({kCutOk, {0x41, 0x02}}), "060203250001"},
      {"noise with STX bytes in front", Cat({{0x02, 0x02, 0x41, 0x02, 0x05}, kCutOk}),
       "060203250001"},
      // A STX in front whose LEN promises a long frame does not hold the reply up.
      {"a long frame begun in front", Cat({{0x41, 0x02, 0x30, 0x25}, kCutOk}), "060203250001"},
      {"no ACK in front: the ACK place holds 00h",
       {0x02, 0x03, 0x25, 0x00, 0x01, 0x27},
       "000203250001"},
      {"a frame failing its check, then the reply",
       Cat({{0x06, 0x02, 0x03, 0x25, 0x71, 0x01, 0x27}, kCutOk}), "060203250001"},
      {"wrong check byte", {0x06, 0x02, 0x03, 0x25, 0x00, 0x01, 0x28}, nullptr},
      {"the reply to another command", kFeedOk, nullptr},
      {"LEN 0: no command", {0x06, 0x02, 0x00, 0x00}, nullptr},
      {"LEN 1: no error code", {0x06, 0x02, 0x01, 0x25, 0x24}, nullptr},
      {"the check byte missing", Bytes(kCutOk.begin(), kCutOk.end() - 1), nullptr},
  };
  for (const Case& c : cases) {
    for (bool one_by_one : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_by_one ? ", byte by byte" : ", in one chunk"));
      wire.sent.clear();
      win.reports.clear();
      ex.Button6Click();
      one_by_one ? DeliverOneByOne(c.received) : Deliver(c.received);
      if (c.otwet_hex != nullptr) {
        EXPECT_EQ(LastReply(), c.otwet_hex);
        EXPECT_EQ(win.panel[1], "Ошибок нет-00");
        ASSERT_EQ(wire.sent.size(), 2u);
        EXPECT_EQ(wire.sent[1], kAck);
        ExpectIdleAndClosed();
      } else {
        EXPECT_TRUE(ex.running());
        EXPECT_EQ(wire.sent.size(), 1u);
        Ticks(3);
        EXPECT_EQ(win.panel[1], "Нет ответа от KKM.");
        EXPECT_EQ(LastReply(), "");
        ExpectIdleAndClosed();
      }
    }
  }
}

// The operator asks for the state, cuts and asks again while the first reply is on its way:
// the rest of that reply arrives on the last link in front of the second reply. Neither its bytes
// (a date byte 1Ah in the error code place) nor its shortness may pass for the second reply.
TEST_F(ExchangeTest, ADoubleClickTakesTheSecondReplyNotTheTailOfTheFirst) {
  Bytes first = StateReply();
  first[28] = 0x1A;  // the day 26
  first[43] ^= 0x0F ^ 0x1A;
  const Bytes second = StateReply();
  // Cut after the STX at least: from the STX on, the first reply is a whole reply of its own.
  for (size_t split : {size_t{2}, size_t{3}, size_t{26}, size_t{40}, first.size() - 1}) {
    SCOPED_TRACE(split);
    win.memo1.clear();
    wire.sent.clear();
    ex.Button2Click();
    Deliver(Bytes(first.begin(), first.begin() + split));
    ex.Button6Click();
    ex.Button2Click();
    Deliver(Bytes(first.begin() + split, first.end()));
    EXPECT_TRUE(ex.running());
    EXPECT_EQ(wire.sent.size(), 3u) << "no ACK for the tail";
    Deliver(second);
    EXPECT_EQ(win.panel[1], "Ошибок нет-00");
    EXPECT_EQ(LastReply(), HexOf(Bytes(second.begin(), second.end() - 1)));
    ASSERT_EQ(win.memo1.size(), 5u);
    EXPECT_EQ(win.memo1[2], "Дата  15.03.25");
    ExpectIdleAndClosed();
  }
}

TEST_F(ExchangeTest, NoiseLongerThanTheBufferBeforeTheReply) {
  // Noise full of STX bytes and promising lengths, then the reply; in one chunk, in 600-byte
  // chunks as the link hands them over, and byte by byte.
  Bytes noise(1000);
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(k % 3 ? k * 37 : 0x02);
  const Bytes all = Cat({noise, kCutOk, Bytes(300, 0x02)});
  for (size_t chunk : {all.size(), size_t{600}, size_t{1}}) {
    SCOPED_TRACE(chunk);
    ex.Button6Click();
    for (size_t at = 0; at < all.size(); at += chunk) {
      Deliver(Bytes(all.begin() + at, all.begin() + std::min(at + chunk, all.size())));
    }
    EXPECT_EQ(LastReply(), "060203250001");
    EXPECT_EQ(win.panel[1], "Ошибок нет-00");
    ExpectIdleAndClosed();
  }
  // Noise alone ends by the timeout, and while idle it changes nothing but the counters.
  ex.Button6Click();
  Deliver(noise);
  EXPECT_TRUE(ex.running());
  Ticks(3);
  EXPECT_EQ(win.panel[1], "Нет ответа от KKM.");
  Deliver(noise);
  EXPECT_FALSE(ex.running());
}

// ---------------------------------------------------------------- print job

class PrintJob : public ExchangeTest {
 protected:
  // Answers the job's messages as a register would, line by line, each line with the reply
  // to the command it came with.
  void AnswerLines(int lines) {
    for (int k = 0; k < lines; ++k) {
      ASSERT_EQ(LastSent(), kEnq) << "line " << k;
      Deliver(kNak);
      Deliver(LastSent()[2] == 0x12 ? kShortLineOk : kLineOk);
    }
  }
};

TEST_F(PrintJob, ThreeLinesOnTheWire) {
  win.memo2 = {"a", "!b", ""};
  ex.Button3Click();
  AnswerLines(3);
  ASSERT_EQ(wire.sent.size(), 9u);
  const size_t frame_sizes[] = {1, 49, 1, 1, 29, 1, 1, 49, 1};
  const uint8_t first_bytes[] = {0x05, 0x02, 0x06, 0x05, 0x02, 0x06, 0x05, 0x02, 0x06};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(wire.sent[k].size(), frame_sizes[k]) << k;
    EXPECT_EQ(wire.sent[k][0], first_bytes[k]) << k;
  }
  EXPECT_EQ(wire.sent[1][8], 'a');
  EXPECT_EQ(wire.sent[4][2], 0x12);
  EXPECT_EQ(wire.sent[4][8], 'b');
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  ExpectIdleAndClosed();
  ASSERT_NE(win.End(), nullptr);
  EXPECT_EQ(win.End()->lines_sent, 3);
  EXPECT_EQ(win.End()->failed_line, 0);
}

// A busy register is asked again after the host's short pause, with a fresh period of
// Timer1 for every ENQ: no timeout ends the job, and at most ten ENQ go out a second.
TEST_F(PrintJob, BusyRegisterIsAskedAgainAfterAPause) {
  win.memo2 = {"a"};
  ex.Button3Click();
  for (int k = 0; k < 5; ++k) {
    ex.Timer1Timer();
    ex.Timer1Timer();
    Deliver(kAck);
    EXPECT_EQ(wire.sent.size(), static_cast<size_t>(k + 1)) << "no ENQ before the pause";
    EXPECT_FALSE(win.timer);
    EXPECT_EQ(win.panel[1], "ФР занят, ожидание готовности...");
    Pause();
    EXPECT_EQ(LastSent(), kEnq);
    EXPECT_TRUE(win.timer);
  }
  EXPECT_EQ(win.busy_pauses, 5);
  EXPECT_EQ(win.fresh_periods, 6);
  // The operator is told once for the whole run of busy answers.
  int busy_reports = 0;
  for (const Report& r : win.reports) busy_reports += r.why == Why::kBusy;
  EXPECT_EQ(busy_reports, 1);
  AnswerLines(1);
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  ExpectIdleAndClosed();
}

// A line answered with an error code is followed by the next line as usual, and the job ends
// naming the first failure instead of the last line's code.
TEST_F(PrintJob, LineErrorDoesNotStopTheJobButIsNamedAtTheEnd) {
  const Bytes line_error = {0x06, 0x02, 0x03, 0x17, 0x71, 0x01, 0x64};  // error 71h
  win.memo2 = {"a", "b", "c"};
  ex.Button3Click();
  AnswerLines(1);
  Deliver(kNak);
  Deliver(line_error);
  EXPECT_EQ(win.panel[1], "Ошибка отрезчика-71");
  AnswerLines(1);
  EXPECT_EQ(win.panel[1], "Строка 2 из 3: Ошибка отрезчика-71");
  EXPECT_EQ(wire.sent.size(), 9u);
  ExpectIdleAndClosed();
  const Report* end = win.End();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->why, Why::kDone);
  EXPECT_EQ(end->failed_line, 2);
  EXPECT_EQ(end->failed_code, 0x71);
  EXPECT_EQ(end->lines_sent, 3);
  EXPECT_FALSE(end->stopped_early);
}

TEST_F(PrintJob, EmptyMemoShowsTheBoxAfterTheNak) {
  ex.Button3Click();
  EXPECT_TRUE(win.boxes.empty());
  Deliver(kNak);
  ASSERT_EQ(win.boxes, std::vector<std::string>{"Нет текста для печати!"});
  EXPECT_FALSE(ex.running());
  EXPECT_EQ(win.End()->why, Why::kNothingToPrint);
  EXPECT_FALSE(win.timer);
  EXPECT_TRUE(wire.open);  // closed by the next operation's opening
  ex.Button1Click();
  EXPECT_EQ(wire.closes, 1);
}

TEST_F(PrintJob, EmptyMemoWithoutAnswerTimesOutWithoutBox) {
  ex.Button3Click();
  Ticks(3);
  EXPECT_TRUE(win.boxes.empty());
  EXPECT_EQ(win.panel[1], "Нет ответа от KKM.");
}

TEST_F(PrintJob, TestTextComesFromMemo3EvenWhenMemo2HasText) {
  win.memo2 = {"user"};
  win.memo3 = {"!t1", "t2"};
  ex.Button4Click();
  AnswerLines(2);
  EXPECT_EQ(wire.sent[1][8], 't');
  EXPECT_EQ(wire.sent[1][9], '1');
  EXPECT_EQ(wire.sent[4][9], '2');
  EXPECT_EQ(wire.sent.size(), 6u);
  wire.sent.clear();
  ex.Button3Click();
  AnswerLines(1);
  EXPECT_EQ(wire.sent[1][8], 'u');
  EXPECT_EQ(wire.sent.size(), 3u);
}

TEST_F(PrintJob, CheckByteInALaterDelivery) {
  win.memo2 = {"a", "b"};
  ex.Button3Click();
  Deliver(kNak);
  Deliver(Bytes(kLineOk.begin(), kLineOk.end() - 1));
  EXPECT_EQ(wire.sent.size(), 2u);  // still waiting for the check byte
  Deliver({kLineOk.back()});        // 15h, which must not pass for a NAK
  ASSERT_EQ(wire.sent.size(), 4u);
  EXPECT_EQ(wire.sent[2], kAck);
  EXPECT_EQ(wire.sent[3], kEnq);
  // The register's real answer to the second ENQ, then the line.
  Deliver(kNak);
  EXPECT_EQ(LastSent()[8], 'b');
  Deliver(kLineOk);
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  ExpectIdleAndClosed();
}

TEST_F(PrintJob, TimeoutInTheMiddleAbandonsTheJob) {
  win.memo2 = {"a", "b", "c"};
  ex.Button3Click();
  AnswerLines(1);
  Deliver(kNak);
  Ticks(2);
  EXPECT_TRUE(ex.running());
  Ticks(1);
  EXPECT_EQ(win.panel1_history.end()[-2], "Нет ответа от KKM.");
  EXPECT_EQ(win.panel[1], "Строка 2 из 3: Нет ответа от KKM. Отправлено строк: 1 из 3.");
  ExpectIdleAndClosed();
  // A new job starts from the first line.
  wire.sent.clear();
  ex.Button3Click();
  Deliver(kNak);
  EXPECT_EQ(LastSent()[8], 'a');
}

TEST_F(PrintJob, LinesAddedDuringTheJobArePrinted) {
  win.memo2 = {"a", "b"};
  ex.Button3Click();
  Deliver(kNak);
  win.memo2.push_back("c");  // the count is taken again before every line
  Deliver(kLineOk);
  AnswerLines(2);
  ASSERT_EQ(wire.sent.size(), 9u);
  EXPECT_EQ(wire.sent[7][8], 'c');
  ExpectIdleAndClosed();
}

TEST_F(PrintJob, MemoThatLostLinesEndsTheJob) {
  win.memo2 = {"a", "b", "c"};
  ex.Button3Click();
  AnswerLines(2);
  win.memo2.resize(1);
  Deliver(kNak);
  ExpectIdleAndClosed();
  EXPECT_TRUE(win.boxes.empty());
}

TEST_F(PrintJob, AMemoEmptiedWhileTheJobRunsEndsItAsDone) {
  win.memo2 = {"a", "b"};
  ex.Button3Click();
  AnswerLines(1);
  win.memo2.clear();
  Deliver(kNak);
  EXPECT_TRUE(win.boxes.empty());
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  ExpectIdleAndClosed();
  EXPECT_EQ(wire.sent.size(), 4u);
}

TEST_F(PrintJob, ALineReplyIsTakenOnlyWhenItIsOne) {
  // Noise and a reply to the short command in front of the reply to the line sent (17h).
  win.memo2 = {"a"};
  ex.Button3Click();
  Deliver(kNak);
  Deliver(Cat({{0x27, 0x06}, kShortLineOk}));
  EXPECT_TRUE(ex.running());
  EXPECT_EQ(wire.sent.size(), 2u);
  Deliver(kLineOk);
  EXPECT_EQ(LastReply(), "060203170001");
  EXPECT_EQ(win.panel[1], "Ошибок нет-00");
  ExpectIdleAndClosed();
}

TEST_F(PrintJob, EnqAnsweredByAnotherByteStopsAndSaysWhy) {
  win.memo2 = {"a"};
  ex.Button3Click();
  Deliver({0x41});
  EXPECT_EQ(win.panel1_history.end()[-2], "Неверный ответ из ФР.");
  EXPECT_EQ(win.panel[1], "Строка 1 из 1: Неверный ответ из ФР. Отправлено строк: 0 из 1.");
  ExpectIdleAndClosed();
  EXPECT_EQ(wire.sent.size(), 1u);
}

TEST_F(PrintJob, FloodDuringTheJobEndsIt) {
  win.memo2 = {"a"};
  ex.Button3Click();
  Deliver(Bytes(1000, 0xAA));
  EXPECT_EQ(win.End()->why, Why::kWrongAnswer);
  ExpectIdleAndClosed();
}

}  // namespace
}  // namespace kront::testing
