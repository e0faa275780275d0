// What the exchange tells its host: a table of print jobs against a scripted register (each
// fault the print job meets), with the lines that went out, the step reports, the end report
// and what status panel 1 shows at the end.
#include <gtest/gtest.h>

#include <sstream>

#include "exchange_fixture.h"

namespace kront::testing {
namespace {

// The reply to a command: ACK, STX, LEN 3, the command, the error code, one data byte, LRC.
Bytes Reply(uint8_t cmd, uint8_t code) {
  Bytes r = {kACK, kSTX, 0x03, cmd, code, 0x01};
  r.push_back(static_cast<uint8_t>(0x03 ^ cmd ^ code ^ 0x01));
  return r;
}

class ReportTest : public ExchangeTest {
 protected:
  // Runs a script of events separated by blanks:
  //   N  the register answers ENQ with NAK        A  with ACK (busy); the pause then runs out
  //   Xhh  with the byte hh                       Lhh  it replies to the line sent with code hh
  //   Fhh  it replies to the feed with code hh    T  three ticks go by without an answer
  //   H  the link hangs up                        S  the host stops the job
  //   C3  "Печать" is clicked                     C5  "Продвинуть ленту" is clicked
  void Run(const std::string& script) {
    std::istringstream in(script);
    for (std::string e; in >> e;) {
      SCOPED_TRACE(e);
      const auto hex = [&] { return static_cast<uint8_t>(std::stoi(e.substr(1), nullptr, 16)); };
      switch (e[0]) {
        case 'N': Deliver({kNAK}); break;
        case 'A':
          Deliver({kACK});
          Pause();
          break;
        case 'X': Deliver({hex()}); break;
        case 'L': Deliver(Reply(LastSent()[2], hex())); break;
        case 'F': Deliver(Reply(0x29, hex())); break;
        case 'T': Ticks(3); break;
        case 'H': ex.LinkLost("the device is gone"); break;
        case 'S': ex.Stop(); break;
        case 'C': e[1] == '3' ? ex.Button3Click() : ex.Button5Click(); break;
        default: FAIL() << "no such event";
      }
    }
  }
  // The text of every print line sent, in order.
  std::string LinesSent() const {
    std::string all;
    for (const Bytes& m : wire.sent) {
      if (m.size() < 9 || (m[2] != 0x17 && m[2] != 0x12)) continue;
      if (!all.empty()) all += ' ';
      for (size_t k = 8; k < m.size() - 1 && m[k] != 0; ++k) all += static_cast<char>(m[k]);
    }
    return all;
  }
  // The reports in short: "open", "enq:busy", "L2:50+" (line 2, code 50h, goes again),
  // "L3:no-answer", "end:done".
  std::string Steps() const {
    std::string all;
    for (const Report& r : win.reports) {
      if (!all.empty()) all += ' ';
      std::ostringstream s;
      switch (r.step) {
        case Step::kOpen: s << "open"; break;
        case Step::kEnd: s << OperationName(r.operation) << "-end:" << WhyName(r.why); break;
        case Step::kReply: s << "reply:" << WhyName(r.why); break;
        case Step::kLink: s << "link:" << WhyName(r.why); break;
        case Step::kEnq:
        case Step::kLine:
          s << (r.step == Step::kEnq ? "E" : "L") << r.line << ":";
          if (r.code >= 0) {
            s << std::hex << std::uppercase << (r.code < 16 ? "0" : "") << r.code
              << (r.again ? "+" : "");
          } else {
            s << WhyName(r.why);
          }
          break;
      }
      all += s.str();
    }
    return all;
  }
};

TEST_F(ReportTest, PrintJobsTellHowTheyEnded) {
  struct Case {
    const char* name;
    std::string script;
    std::string lines_sent;
    std::string steps;
    std::string panel;  // at the end
    int failed_line;
    int failed_code;
    int lines_sent_count;
    bool stopped_early;
  } cases[] = {
      {"every line printed", "N L00 N L00 N L00", "a b c", "open L1:00 L2:00 L3:00 print-end:done",
       "Ошибок нет-00", 0, -1, 3, false},
      {"error 50 once: the line goes again after the readiness check", "N L00 N L50 N L00 N L00",
       "a b b c", "open L1:00 L2:50+ L2:00 L3:00 print-end:done", "Ошибок нет-00", 0, -1, 3, false},
      {"error 50 four times: the line failed, the job goes on",
       "N L00 N L50 N L50 N L50 N L50 N L00", "a b b b b c",
       "open L1:00 L2:50+ L2:50+ L2:50+ L2:50 L3:00 print-end:done",
       "Строка 2 из 3: Идет печать предыдущей команды-50", 2, 0x50, 3, false},
      {"another error code on the first line", "N L71 N L00 N L00", "a b c",
       "open L1:71 L2:00 L3:00 print-end:done", "Строка 1 из 3: Ошибка отрезчика-71", 1, 0x71, 3,
       false},
      {"a busy register is asked again after its pause, and said so once",
       "N L00 A A A N L00 N L00", "a b c", "open L1:00 E2:busy L2:00 L3:00 print-end:done",
       "Ошибок нет-00", 0, -1, 3, false},
      {"no answer to a line", "N L00 N T", "a b", "open L1:00 L2:no-answer print-end:no-answer",
       "Строка 2 из 3: Нет ответа от KKM. Отправлено строк: 1 из 3.", 2, -1, 1, true},
      {"a hang-up ends the step at once", "N L00 N L00 H", "a b",
       "open L1:00 L2:00 E3:hang-up print-end:hang-up",
       "Строка 3 из 3: Нет связи. Отправлено строк: 2 из 3.", 3, -1, 2, true},
      {"an early failure is named before a later stop", "N L71 N L00 N T", "a b c",
       "open L1:71 L2:00 L3:no-answer print-end:no-answer",
       "Строка 1 из 3: Ошибка отрезчика-71 Отправлено строк: 2 из 3.", 1, 0x71, 2, true},
      {"ENQ answered by another byte", "N L00 X41", "a",
       "open L1:00 E2:wrong-answer print-end:wrong-answer",
       "Строка 2 из 3: Неверный ответ из ФР. Отправлено строк: 1 из 3.", 2, -1, 1, true},
      {"a second click on \"Печать\" does not start the job again", "N L00 C3 N L00 C3 N L00",
       "a b c", "open L1:00 L2:00 L3:00 print-end:done", "Ошибок нет-00", 0, -1, 3, false},
      {"the host stops the job", "N L00 S", "a", "open L1:00 print-end:stopped",
       "Строка 2 из 3: Прервано. Отправлено строк: 1 из 3.", 2, -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win = FakeWindow();
    wire.sent.clear();
    win.memo2 = {"a", "b", "c"};
    ex.Button3Click();
    Run(c.script);
    EXPECT_EQ(LinesSent(), c.lines_sent);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(win.panel[1], c.panel);
    const Report* end = win.End();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->failed_line, c.failed_line);
    EXPECT_EQ(end->failed_code, c.failed_code);
    EXPECT_EQ(end->lines_sent, c.lines_sent_count);
    EXPECT_EQ(end->line_count, 3);
    EXPECT_EQ(end->stopped_early, c.stopped_early);
    ExpectIdleAndClosed();
    EXPECT_EQ(wire.opens, 1) << "a second click opened the link again";
    wire.opens = wire.closes = 0;
  }
}

// A click on another operation's button starts it at once; the job it ended is reported as
// replaced, and what it left to say is shown when the new operation ends.
TEST_F(ReportTest, AJobEndedByAnotherOperationIsNotForgotten) {
  win.memo2 = {"a", "b", "c"};
  ex.Button3Click();
  Run("N L00 N C5");
  EXPECT_EQ(win.panel[1], "Порт подключен.");
  Run("F00");
  EXPECT_EQ(Steps(), "open L1:00 print-end:replaced open reply:done feed-end:done");
  EXPECT_EQ(win.panel[1], "Ошибок нет-00 Печать прервана на строке 2 из 3, отправлено строк: 1.");
  const Report& replaced = win.reports[2];
  EXPECT_EQ(replaced.why, Why::kReplaced);
  EXPECT_EQ(replaced.failed_line, 2);
  EXPECT_TRUE(replaced.stopped_early);
  ExpectIdleAndClosed();
}

TEST_F(ReportTest, SingleOperationsAndTheirEnds) {
  struct Case {
    const char* name;
    void (Exchange::*click)();
    std::string script;
    std::string steps;
    int code;
  } cases[] = {
      {"link check", &Exchange::Button1Click, "N", "open link:done check-end:done", -1},
      {"link check answered by ACK", &Exchange::Button1Click, "X06",
       "open link:wrong-answer check-end:wrong-answer", -1},
      {"feed with an error code", &Exchange::Button5Click, "F71",
       "open reply:error-code feed-end:error-code", 0x71},
      {"feed without answer", &Exchange::Button5Click, "T",
       "open reply:no-answer feed-end:no-answer", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win = FakeWindow();
    (ex.*c.click)();
    Run(c.script);
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(win.End()->code, c.code);
    ExpectIdleAndClosed();
  }
}

TEST_F(ReportTest, AHangUpSaysWhyAndEndsAnIdleLinkQuietly) {
  win.memo2 = {"a"};
  ex.Button3Click();
  ex.LinkLost("the far end closed");
  EXPECT_EQ(win.panel[1], "Строка 1 из 1: Нет связи. Отправлено строк: 0 из 1.");
  EXPECT_EQ(win.End()->why, Why::kHangUp);
  EXPECT_EQ(win.End()->reason, "the far end closed");
  ExpectIdleAndClosed();
  // A link left open after a job with nothing to print is closed without a word.
  win = FakeWindow();
  win.memo2.clear();
  ex.Button3Click();
  Deliver({kNAK});
  ASSERT_TRUE(wire.open);
  const size_t reports = win.reports.size();
  ex.LinkLost("gone");
  EXPECT_FALSE(wire.open);
  EXPECT_EQ(win.reports.size(), reports);
}

}  // namespace
}  // namespace kront::testing
