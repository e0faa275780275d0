#pragma once
// A fake window and a fake link for driving the exchange by hand: what is sent is recorded,
// received bytes are delivered by the test, timer ticks are called by the test.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange.h"

namespace kront::testing {

using Bytes = std::vector<uint8_t>;

struct FakeWindow : WindowOps {
  std::string panel[2];
  std::vector<std::string> panel1_history;
  bool timer = false;
  int fresh_periods = 0;  // how often a disabled timer was enabled
  std::string port_box = "1";
  int spin = 5;
  std::vector<std::string> memo2, memo3;
  std::vector<std::string> memo1;
  std::vector<std::string> boxes;

  void SetStatusPanel(int p, const std::string& text) override {
    panel[p] = text;
    if (p == 1) panel1_history.push_back(text);
  }
  void SetTimer1Enabled(bool enabled) override {
    if (enabled && !timer) ++fresh_periods;
    timer = enabled;
  }
  std::string PortBoxText() override { return port_box; }
  int SpinEdit1Value() override { return spin; }
  std::vector<std::string>& lines(Memo m) { return m == Memo::Memo2 ? memo2 : memo3; }
  int MemoLineCount(Memo m) override { return static_cast<int>(lines(m).size()); }
  std::string MemoLine(Memo m, int i) override { return lines(m).at(i); }
  void AppendMemo1Line(const std::string& text) override { memo1.push_back(text); }
  void ShowErrorBox(const std::string& text) override { boxes.push_back(text); }
};

// What crossed the fake wire, and how the fake ports were used.
struct Wire {
  std::vector<Bytes> sent;
  int opens = 0;
  int closes = 0;
  bool open = false;
  bool fail_open = false;
  bool fail_send = false;
  unsigned port = 0;
  int32_t baud = 0;
};

class FakeLink : public Link {
 public:
  FakeLink(Wire& wire, Receiver& receiver) : wire_(wire), receiver_(receiver) {
    ++wire_.opens;
    wire_.open = true;
  }
  ~FakeLink() override {
    ++wire_.closes;
    wire_.open = false;
  }
  void SendBytes(TxBuffer data, uint8_t count) override {
    receiver_.ResetRxPos();
    if (wire_.fail_send) throw EComPortError("Error writing port /dev/fake");
    wire_.sent.emplace_back(data.begin(), data.begin() + count);
  }

 private:
  Wire& wire_;
  Receiver& receiver_;
};

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest()
      : ex(win, [this](unsigned port, int32_t baud, Receiver& r) -> std::unique_ptr<Link> {
          if (wire.fail_open) throw EComPortError("Ошибка подключения  COM порта");
          wire.port = port;
          wire.baud = baud;
          return std::make_unique<FakeLink>(wire, r);
        }) {}

  void Deliver(const Bytes& chunk) { ex.DeliverBytes(chunk.data(), chunk.size()); }
  void DeliverOneByOne(const Bytes& bytes) {
    for (uint8_t b : bytes) Deliver({b});
  }
  void Ticks(int n) {
    for (int k = 0; k < n; ++k) {
      if (win.timer) ex.Timer1Timer();
    }
  }
  // Everything sent, as one run of bytes.
  Bytes AllSent() const {
    Bytes all;
    for (const auto& m : wire.sent) all.insert(all.end(), m.begin(), m.end());
    return all;
  }
  const Bytes& LastSent() const { return wire.sent.back(); }
  // The exchange ended: no step awaits, the link is closed and the timer stopped.
  void ExpectIdleAndClosed() const {
    EXPECT_FALSE(ex.busy());
    EXPECT_FALSE(ex.flag_port);
    EXPECT_FALSE(wire.open);
    EXPECT_FALSE(win.timer);
  }

  FakeWindow win;
  Wire wire;
  Exchange ex;
};

}  // namespace kront::testing
