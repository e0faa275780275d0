// Fuzz target on the exchange. The input is read as a script of events: clicks, received
// chunks of any size (a byte at a time included), whole replies split anywhere, timer ticks,
// openings and writes that fail, and changes of the port text, the speed, the password, the
// line count and the memos, also under a running print job.
//
// Every message sent is checked against what the window held when it was sent: one ENQ or
// ACK byte, or a frame of LEN + 3 bytes with the right check byte, password, command, line
// count or line text. Every report is checked as it comes: each operation that opens ends
// once, line numbers lie within the job, codes match their reason, and a job that failed or
// stopped early ends naming its line. After every event an operation that runs has a timer
// running (else it would never end). Any breach aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"
#include "fakes.h"
#include "test_text.h"

namespace {

using namespace kront;

[[noreturn]] void Breach() { std::abort(); }

void Check(bool holds) {
  if (!holds) Breach();
}

struct Harness;

// The shared fake window, whose every report is checked as it comes.
struct Window : testing::FakeWindow {
  Harness& h;
  explicit Window(Harness& harness) : h(harness) { memo3 = TestTextCp1251(); }
  void Reported(const Report& r) override;
  void ShowErrorBox(const std::string& text) override {
    // Only a job that finds nothing to print at its first line shows the box.
    Check(text == "Нет текста для печати!" && memo2.empty());
    FakeWindow::ShowErrorBox(text);
  }
};

struct Harness {
  Window win{*this};
  bool fail_open = false;
  bool fail_send = false;
  int operations = 0;    // started and not yet ended: 0 or 1
  uint8_t last_cmd = 0;  // of the last frame sent
  Exchange ex{win, [this](unsigned port, int32_t, Receiver& r) -> std::unique_ptr<Link> {
                Check(port >= 1 && port <= 255);  // never a number wrapped onto a port
                if (fail_open) throw EComPortError("no port");
                return std::make_unique<FuzzLink>(*this, r);
              }};

  struct FuzzLink : Link {
    Harness& h;
    Receiver& r;
    FuzzLink(Harness& harness, Receiver& receiver) : h(harness), r(receiver) {}
    void SendBytes(TxBuffer data, uint8_t count) override {
      // Nothing is sent on a link that is not open.
      Check(h.ex.link_open());
      r.ResetRxPos();
      if (h.fail_send) throw EComPortError("write failed");
      h.CheckMessage(data, count);
      if (count > 1) h.last_cmd = data[2];
    }
  };

  // True when `text` (the frame's text field) is line `line` of a memo as a frame carries it.
  static bool Carries(const std::vector<std::string>& memo, bool short_line, const uint8_t* field,
                      int field_len) {
    for (const std::string& line : memo) {
      if (short_line != (!line.empty() && line[0] == '!')) continue;
      const std::string text = line.substr(short_line ? 1 : 0, short_line ? 19 : 36);
      bool same = true;
      for (int k = 0; k < field_len && same; ++k) {
        const uint8_t expected =
            k < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[k]) : 0;
        same = field[k] == expected;
      }
      if (same) return true;
    }
    return false;
  }

  void CheckMessage(const TxBuffer& m, uint8_t count) const {
    Check(count >= 1 && count <= 49);
    if (count == 1) {
      Check(m[0] == kENQ || m[0] == kACK);
      return;
    }
    const uint8_t len = m[1], cmd = m[2];
    Check(m[0] == kSTX && count == len + 3);
    uint8_t lrc = 0;
    for (int k = 1; k <= len + 1; ++k) lrc ^= m[k];
    Check(m[len + 2] == lrc);
    for (int k = 0; k < 4; ++k)
      Check(m[3 + k] == static_cast<uint8_t>(ex.operator_password >> (8 * k)));
    switch (cmd) {
      case 0x11: Check(len == 5); break;
      case 0x25: Check(len == 6 && m[7] == 0x00); break;
      case 0x29: Check(len == 7 && m[7] == 0x02 && m[8] == static_cast<uint8_t>(win.spin)); break;
      case 0x17:
      case 0x12: {
        // A line of one of the memos, cut to its text field.
        const bool short_line = cmd == 0x12;
        Check(len == (short_line ? 26 : 46) && m[7] == 0x02);
        Check(Carries(win.memo2, short_line, &m[8], len - 6) ||
              Carries(win.memo3, short_line, &m[8], len - 6));
        break;
      }
      default: Breach();
    }
  }

  void CheckState() const {
    // An operation that runs has a timer that will end it or go on with it.
    Check(ex.running() == (operations == 1));
    Check(!ex.running() || win.timer || win.busy_timer);
  }
};

void Window::Reported(const Report& r) {
  FakeWindow::Reported(r);
  if (reports.size() > 64) reports.clear();
  // Every operation that opens ends once, before the next one opens.
  if (r.step == Step::kOpen) {
    Check(h.operations == 0);
    h.operations = 1;
  } else {
    Check(h.operations == 1);
  }
  if (r.step == Step::kEnd) h.operations = 0;
  const bool job = r.operation == Operation::kPrint || r.operation == Operation::kTest;
  if (r.step == Step::kLine) Check(job && r.line >= 1 && r.line <= r.line_count);
  if ((r.step == Step::kLine || r.step == Step::kReply) &&
      (r.why == Why::kDone || r.why == Why::kErrorCode)) {
    Check(r.code >= 0 && r.code <= 255 && (r.why == Why::kDone) == (r.code == 0));
  }
  if (r.step == Step::kEnd && job) {
    // A job that failed or stopped early never ends looking like success.
    Check(!r.stopped_early || r.failed_line != 0 || r.line_count == 0 || r.line == 0);
    if (r.failed_line != 0 && r.line_count > 0 && r.why != Why::kReplaced)
      Check(r.text.rfind("Строка ", 0) == 0);
  }
}

// Reads the script; past its end every read gives 0.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
  std::string text(size_t max) {
    const size_t n = std::min<size_t>(next() % (max + 1), size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
};

// A reply as the register builds it: ACK, STX, LEN, CMD, the error code, data, check byte.
std::vector<uint8_t> Reply(uint8_t cmd, uint8_t err, size_t data_len, uint8_t fill) {
  std::vector<uint8_t> r = {kACK, kSTX, static_cast<uint8_t>(2 + data_len), cmd, err};
  for (size_t k = 0; k < data_len; ++k) r.push_back(static_cast<uint8_t>(fill + k));
  uint8_t lrc = 0;
  for (size_t k = 2; k < r.size(); ++k) lrc ^= r[k];
  r.push_back(lrc);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  Exchange& ex = h.ex;
  Script in{data, size};

  // Delivers bytes in chunks whose sizes the script gives (1 to 64 bytes).
  auto deliver = [&](const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min<size_t>(in.next() % 64 + 1, bytes.size() - at);
      try {
        ex.DeliverBytes(bytes.data() + at, n);
      } catch (const EComPortError&) {
        // A send that failed inside a delivery goes back to the reader; the step times out.
      }
      at += n;
    }
  };

  while (in.more()) {
    const uint8_t op = in.next();
    switch (op % 16) {
      case 0:
      case 1: {  // a chunk of raw bytes from the script, 0 to 255 of them
        const size_t n = std::min<size_t>(in.next(), size - in.at);
        try {
          ex.DeliverBytes(data + in.at, n);
        } catch (const EComPortError&) {
        }
        in.at += n;
        break;
      }
      case 2:  // the register's answer to ENQ: NAK, or ACK (busy)
        deliver({in.next() & 1 ? kACK : kNAK});
        break;
      case 3: {  // a whole reply, to the command sent or another, with noise in front
        std::vector<uint8_t> bytes(in.next() % 4, 0x02);
        const uint8_t sent = h.last_cmd;
        const uint8_t cmd = in.next() & 1 ? sent : in.next();
        const uint8_t err = in.next() & 3 ? 0x00 : (in.next() & 1 ? 0x50 : in.next());
        auto reply = Reply(cmd, err, sent == 0x11 ? 38 : 1, in.next());
        if (in.next() % 8 == 0) reply.back() ^= 1 + in.next() % 255;  // a wrong check byte
        if (in.next() % 8 == 0) reply.erase(reply.begin());           // no ACK in front
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        deliver(bytes);
        break;
      }
      case 4:
        if (h.win.timer) ex.Timer1Timer();
        break;
      case 5:  // the busy register's pause runs out, or the host stops the operation
        try {
          if (in.next() % 8 == 0) {
            ex.Stop();
          } else if (h.win.busy_timer) {
            h.win.busy_timer = false;
            ex.BusyTimerTimer();
          }
        } catch (const EComPortError&) {
          Check(h.fail_send);
        }
        break;
      case 6: {  // the user's text: lines of the script's bytes, "!" lines among them
        const size_t lines = in.next() % 6;
        h.win.memo2.clear();
        for (size_t k = 0; k < lines; ++k) {
          std::string line = in.text(60);
          if (in.next() % 4 == 0) line.insert(0, "!");
          h.win.memo2.push_back(line);
        }
        break;
      }
      case 7:
        h.fail_open = in.next() % 4 == 0;
        h.fail_send = in.next() % 8 == 0;
        break;
      case 8: {  // the port text and the port box
        static const char* const kPorts[] = {"1",  "13", "256", "-1", "0",
                                             "+7", "",   "abc", " 1", "99999999999"};
        const uint8_t pick = in.next();
        ex.port_text = pick < 200 ? kPorts[pick % std::size(kPorts)] : in.text(12);
        h.win.port_box = in.text(8);
        break;
      }
      case 9: {
        static const char* const kSpeeds[] = {"2400",   "9600", "14400", "56000",
                                              "115200", "",     "9600 "};
        const uint8_t pick = in.next();
        ex.speed_text = pick < 200 ? kSpeeds[pick % std::size(kSpeeds)] : in.text(8);
        break;
      }
      case 10: {
        uint32_t password = 0;
        for (int k = 0; k < 4; ++k) password |= uint32_t{in.next()} << (8 * k);
        ex.operator_password = password;
        h.win.spin = static_cast<int>(in.next()) - 8;
        break;
      }
      default: {
        using Click = void (Exchange::*)();
        static constexpr Click kClicks[] = {&Exchange::Button1Click, &Exchange::Button2Click,
                                            &Exchange::Button3Click, &Exchange::Button4Click,
                                            &Exchange::Button5Click, &Exchange::Button6Click};
        try {
          (ex.*kClicks[in.next() % 6])();
        } catch (const ConversionError&) {
          Check(!ex.link_open());  // a port text that is no number opens nothing
        } catch (const PortNumberError&) {
          Check(!ex.link_open());  // nor does a number outside 1 … 255
        } catch (const EComPortError&) {
          Check(h.fail_send);
        }
        break;
      }
    }
    h.CheckState();
  }
  return 0;
}
