#pragma once
// An exchange on the shared fake window and fake link, driven by hand: the test delivers the
// register's bytes and ticks the timers.

#include <gtest/gtest.h>

#include "fakes.h"

namespace kront::testing {

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() : ex(win, FakeOpener(wire)) {}

  void Deliver(const Bytes& chunk) { ex.DeliverBytes(chunk.data(), chunk.size()); }
  void DeliverOneByOne(const Bytes& bytes) {
    for (uint8_t b : bytes) Deliver({b});
  }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) {
      if (win.timer) ex.Timer1Timer();
    }
  }
  // The busy register's pause runs out.
  void Pause() {
    ASSERT_TRUE(win.busy_timer);
    win.busy_timer = false;
    ex.BusyTimerTimer();
  }
  Bytes AllSent() const { return wire.AllSent(); }
  const Bytes& LastSent() const { return wire.sent.back(); }
  // The exchange ended: nothing runs, the link is closed and the timer stopped.
  void ExpectIdleAndClosed() const {
    EXPECT_FALSE(ex.running());
    EXPECT_FALSE(ex.link_open());
    EXPECT_FALSE(wire.open);
    EXPECT_FALSE(win.timer);
  }
  // The reply of the last step that completed one, as hex text.
  std::string LastReply() const {
    for (auto it = win.reports.rbegin(); it != win.reports.rend(); ++it) {
      if (!it->reply.empty()) return it->reply;
    }
    return {};
  }

  FakeWindow win;
  Wire wire;
  Exchange ex;
};

}  // namespace kront::testing
