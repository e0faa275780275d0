// The exchange on the real serial link against kront-emu: what a slow line or a double click
// puts in front of a reply (the tail of the reply before), and a reply whose check byte is
// wrong. The test's thread is the main thread: it runs the hand-overs and ticks the timer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ComPort.h"
#include "emu_process.h"
#include "fakes.h"
#include "serial_support.h"

namespace {

using namespace std::chrono_literals;
using kront::Exchange;
using kront::Why;
using kront::testing::FakeWindow;

class ExchangeOnEmu : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> options) {
    options.insert(options.end(), {"--date", "26.03.25", "--time", "09:05", "--tape", tape_});
    emu_ = std::make_unique<kront::testing::Emulator>(options);
    ASSERT_FALSE(emu_->path().empty());
    ex_ = std::make_unique<Exchange>(win_, [this](unsigned, int32_t baud, kront::Receiver& r) {
      return std::make_unique<kront::TComPort>(emu_->path(), baud, r, handover_);
    });
  }
  void SetUp() override {
    char name[] = "/tmp/kront-exchange-emu-tape.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    tape_ = name;
  }
  void TearDown() override {
    ex_.reset();
    emu_.reset();
    std::remove(tape_.c_str());
  }
  // Runs the hand-overs, and the busy register's pause as the host's short timer would,
  // until `done` holds; false after 5 s. Timer1 is not ticked: nothing here may need it.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (win_.busy_timer) {
        if (!pause_started_) pause_started_ = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *pause_started_ >=
            std::chrono::milliseconds(kront::kBusyPauseMs)) {
          win_.busy_timer = false;
          pause_started_.reset();
          ex_->BusyTimerTimer();
          continue;
        }
      }
      handover_.RunOne(5ms);
    }
    return true;
  }
  bool Ends() {
    return RunUntil([this] { return !ex_->running(); });
  }
  // What the emulator has printed.
  std::string Tape() const {
    std::ifstream in(tape_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string tape_;
  std::optional<std::chrono::steady_clock::time_point> pause_started_;

  FakeWindow win_;
  kront::testing::QueueHandOver handover_;
  std::unique_ptr<kront::testing::Emulator> emu_;
  std::unique_ptr<Exchange> ex_;
};

// In front of each reply, 20 bytes of the reply before: for a state reply, the tail from its
// day byte 1Ah on, which read by position would show error 1Ah. Whole, and byte by byte as
// on a slow line.
TEST_F(ExchangeOnEmu, TheTailOfTheReplyBeforeIsPassedOver) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--stale-tail", "20"},
        std::vector<std::string>{"--stale-tail", "20", "--chunk", "1", "--pause", "2"}}) {
    SCOPED_TRACE(options.size());
    Start(options);
    win_.memo1.clear();
    for (int k = 0; k < 2; ++k) {
      ex_->Button2Click();
      ASSERT_TRUE(Ends());
      EXPECT_EQ(win_.panel[1], "Ошибок нет-00");
    }
    ASSERT_EQ(win_.memo1.size(), 10u);
    EXPECT_EQ(win_.memo1[2], "Дата  26.03.25");
    EXPECT_EQ(win_.memo1[7], "Дата  26.03.25");
    // The state reply's tail in front of the feed's reply.
    ex_->Button5Click();
    ASSERT_TRUE(Ends());
    EXPECT_EQ(win_.panel[1], "Ошибок нет-00");
    EXPECT_FALSE(ex_->link_open());
  }
}

TEST_F(ExchangeOnEmu, AReplyWithAWrongCheckByteIsNoReply) {
  Start({"--bad-lrc", "1"});
  ex_->Button6Click();
  // The whole reply comes, and the step still waits.
  const auto until = std::chrono::steady_clock::now() + 300ms;
  EXPECT_FALSE(
      RunUntil([&] { return std::chrono::steady_clock::now() > until || !ex_->running(); }) &&
      !ex_->running());
  EXPECT_TRUE(ex_->running());
  EXPECT_EQ(win_.panel[1], "Порт подключен.");
  for (int k = 0; k < 3; ++k) ex_->Timer1Timer();
  EXPECT_EQ(win_.panel[1], "Нет ответа от KKM.");
  EXPECT_FALSE(ex_->link_open());
  // The next reply is right.
  ex_->Button6Click();
  ASSERT_TRUE(Ends());
  EXPECT_EQ(win_.panel[1], "Ошибок нет-00");
}

// Print jobs against the emulator's faults, through the real link: what the tape holds and
// what the job's end says.
TEST_F(ExchangeOnEmu, PrintJobsAgainstTheEmulatorsFaults) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string tape;   // the printed lines
    std::string panel;  // at the end
    kront::Why why;
    int lines_sent;
  } cases[] = {
      {"error 50 on the second line: it goes again",
       {"--error", "17=50@2"},
       "a\nb\nc\n",
       "Ошибок нет-00",
       kront::Why::kDone,
       3},
      {"error 50 every time on 17h lines: the line is named",
       {"--error", "17=50"},
       "",
       "Строка 1 из 3: Идет печать предыдущей команды-50",
       kront::Why::kDone,
       3},
      {"an error on one line",
       {"--error", "17=71@2"},
       "a\nc\n",
       "Строка 2 из 3: Ошибка отрезчика-71",
       kront::Why::kDone,
       3},
      {"a busy register", {"--enq-ack", "4"}, "a\nb\nc\n", "Ошибок нет-00", kront::Why::kDone, 3},
      {"a hang-up ends the job at once",
       {"--hangup-after", "2"},
       "a\nb\n",
       "Строка 3 из 3: Нет связи. Отправлено строк: 2 из 3.",
       kront::Why::kHangUp,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(tape_, std::ios::trunc).close();
    win_ = FakeWindow();
    win_.memo2 = {"a", "b", "c"};
    Start(c.options);
    ex_->Button3Click();
    ASSERT_TRUE(Ends());
    EXPECT_EQ(win_.panel[1], c.panel);
    ASSERT_NE(win_.End(), nullptr);
    EXPECT_EQ(win_.End()->why, c.why);
    EXPECT_EQ(win_.End()->lines_sent, c.lines_sent);
    if (c.why == kront::Why::kHangUp) EXPECT_FALSE(win_.End()->reason.empty());
    ex_.reset();
    emu_.reset();
    EXPECT_EQ(Tape(), c.tape);
  }
}

// Clicking "Печать" again while the job runs prints every line once.
TEST_F(ExchangeOnEmu, ADoubleClickPrintsOnce) {
  win_.memo2 = {"a", "b", "c"};
  Start({"--print-ms", "30"});
  ex_->Button3Click();
  ASSERT_TRUE(RunUntil([this] { return win_.Steps().size() >= 2; }));
  ex_->Button3Click();
  ASSERT_TRUE(Ends());
  EXPECT_EQ(win_.panel[1], "Ошибок нет-00");
  ex_.reset();
  emu_.reset();
  EXPECT_EQ(Tape(), "a\nb\nc\n");
}

}  // namespace
