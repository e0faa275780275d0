// The exchange on the real serial link against kront-emu: what a slow line or a double click
// puts in front of a reply (the tail of the reply before), and a reply whose check byte is
// wrong. The test's thread is the main thread: it runs the hand-overs and ticks the timer.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ComPort.h"
#include "emu_process.h"
#include "fakes.h"
#include "serial_support.h"

namespace {

using namespace std::chrono_literals;
using kront::Exchange;
using kront::testing::FakeWindow;

class ExchangeOnEmu : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> options) {
    options.insert(options.end(), {"--date", "26.03.25", "--time", "09:05"});
    emu_ = std::make_unique<kront::testing::Emulator>(options);
    ASSERT_FALSE(emu_->path().empty());
    ex_ = std::make_unique<Exchange>(win_, [this](unsigned, int32_t baud, kront::Receiver& r) {
      return std::make_unique<kront::TComPort>(emu_->path(), baud, r, handover_);
    });
  }
  void TearDown() override {
    ex_.reset();
    emu_.reset();
  }
  // Runs the hand-overs until `done` holds; false after 5 s.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      handover_.RunOne(10ms);
    }
    return true;
  }
  bool Ends() { return RunUntil([this] { return !ex_->busy(); }); }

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
    EXPECT_FALSE(ex_->flag_port);
  }
}

TEST_F(ExchangeOnEmu, AReplyWithAWrongCheckByteIsNoReply) {
  Start({"--bad-lrc", "1"});
  ex_->Button6Click();
  // The whole reply has come (7 bytes), and the step still waits.
  ASSERT_TRUE(RunUntil([this] { return ex_->rx_count >= 7; }));
  EXPECT_TRUE(ex_->flag_otwet);
  EXPECT_EQ(win_.panel[1], "Порт подключен.");
  for (int k = 0; k < 3; ++k) ex_->Timer1Timer();
  EXPECT_EQ(win_.panel[1], "Нет ответа от KKM.");
  EXPECT_FALSE(ex_->flag_port);
  // The next reply is right.
  ex_->Button6Click();
  ASSERT_TRUE(Ends());
  EXPECT_EQ(win_.panel[1], "Ошибок нет-00");
}

}  // namespace
