#pragma once
// The one set of fakes of the exchange's host and link, shared by the unit, fuzz, link and
// window tests: a fake window that records every window operation and every report, and a
// fake link whose sent messages are recorded and whose received bytes the test delivers.
// Timer ticks and the busy register's pause are run by the test. No GoogleTest here, so that
// the fuzz target can use it too.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exchange.h"

namespace kront::testing {

using Bytes = std::vector<uint8_t>;

struct FakeWindow : WindowOps {
  std::string panel[2];
  std::vector<std::string> panel1_history;
  bool timer = false;
  int fresh_periods = 0;  // how often a disabled timer was enabled
  bool busy_timer = false;
  int busy_pauses = 0;  // how often the busy register's pause was started
  std::string port_box = "1";
  int spin = 5;
  std::vector<std::string> memo2, memo3;
  std::vector<std::string> memo1;
  std::vector<std::string> boxes;
  std::vector<Report> reports;
  // Every call in order, as text ("panel1 …", "timer on", "box …", "report line done", …),
  // for tests that compare whole conversations.
  std::vector<std::string> calls;

  void SetStatusPanel(int p, const std::string& text) override {
    if (p != 0 && p != 1) std::abort();  // the exchange has two panels only
    panel[p] = text;
    if (p == 1) panel1_history.push_back(text);
    calls.push_back("panel" + std::to_string(p) + " " + text);
  }
  void SetTimer1Enabled(bool enabled) override {
    if (enabled && !timer) ++fresh_periods;
    timer = enabled;
    calls.push_back(enabled ? "timer on" : "timer off");
  }
  std::string PortBoxText() override { return port_box; }
  int SpinEdit1Value() override { return spin; }
  std::vector<std::string>& lines(Memo m) { return m == Memo::Memo2 ? memo2 : memo3; }
  int MemoLineCount(Memo m) override { return static_cast<int>(lines(m).size()); }
  std::string MemoLine(Memo m, int i) override {
    if (i < 0 || static_cast<size_t>(i) >= lines(m).size()) {
      throw std::logic_error("no memo line " + std::to_string(i));
    }
    return lines(m)[i];
  }
  void AppendMemo1Line(const std::string& text) override {
    memo1.push_back(text);
    calls.push_back("memo1 " + text);
  }
  void ShowErrorBox(const std::string& text) override {
    boxes.push_back(text);
    calls.push_back("box " + text);
  }
  void SetBusyTimerEnabled(bool enabled) override {
    if (enabled) ++busy_pauses;
    busy_timer = enabled;
    calls.push_back(enabled ? "pause on" : "pause off");
  }
  void Reported(const Report& report) override {
    reports.push_back(report);
    calls.push_back(std::string("report ") + StepName(report.step) + " " + WhyName(report.why));
  }

  // The last report of an operation's end, if there was one.
  const Report* End() const {
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
      if (it->step == Step::kEnd) return &*it;
    }
    return nullptr;
  }
  // The step reports (the ends left out), in order.
  std::vector<Report> Steps() const {
    std::vector<Report> steps;
    for (const Report& r : reports) {
      if (r.step != Step::kEnd) steps.push_back(r);
    }
    return steps;
  }
};

// What crossed the fake wire, and how the fake ports were used.
struct Wire {
  std::vector<Bytes> sent;
  std::vector<std::pair<unsigned, int32_t>> openings;  // port number and baud rate of each
  int opens = 0;
  int closes = 0;
  bool open = false;
  bool fail_open = false;
  bool fail_send = false;
  unsigned port = 0;
  int32_t baud = 0;
  Receiver* receiver = nullptr;  // the exchange of the open link
  // When set, the links add "open P BAUD", "send HEX…" and "close" here as they happen
  // (for tests that compare whole conversations, with the window's calls in the same list).
  std::vector<std::string>* log = nullptr;

  // Hands bytes to the open link's exchange, as the link's reader does.
  void Deliver(const Bytes& chunk) {
    if (!receiver) throw std::logic_error("no link is open");
    receiver->DeliverBytes(chunk.data(), chunk.size());
  }
  // Everything sent, as one run of bytes.
  Bytes AllSent() const {
    Bytes all;
    for (const auto& m : sent) all.insert(all.end(), m.begin(), m.end());
    return all;
  }
};

class FakeLink : public Link {
 public:
  FakeLink(Wire& wire, Receiver& receiver) : wire_(wire), receiver_(receiver) {
    ++wire_.opens;
    wire_.open = true;
    wire_.receiver = &receiver;
  }
  ~FakeLink() override {
    ++wire_.closes;
    wire_.open = false;
    wire_.receiver = nullptr;
    if (wire_.log) wire_.log->push_back("close");
  }
  void SendBytes(TxBuffer data, uint8_t count) override {
    receiver_.ResetRxPos();
    if (wire_.fail_send) throw EComPortError("Error writing port /dev/fake");
    wire_.sent.emplace_back(data.begin(), data.begin() + count);
    if (wire_.log) wire_.log->push_back("send " + HexText(wire_.sent.back()));
  }
  static std::string HexText(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes) (hex += kDigits[b >> 4]) += kDigits[b & 15];
    return hex;
  }

 private:
  Wire& wire_;
  Receiver& receiver_;
};

// Opens fake links on `wire`; fails like a port that cannot be opened while wire.fail_open.
inline PortOpener FakeOpener(Wire& wire) {
  return [&wire](unsigned port, int32_t baud, Receiver& r) -> std::unique_ptr<Link> {
    if (wire.fail_open) throw EComPortError("Ошибка подключения  COM порта");
    wire.port = port;
    wire.baud = baud;
    wire.openings.emplace_back(port, baud);
    if (wire.log) wire.log->push_back("open " + std::to_string(port) + " " + std::to_string(baud));
    return std::make_unique<FakeLink>(wire, r);
  };
}

}  // namespace kront::testing
