// Model check of the exchange. A small model, written from the description of the exchange
// below and not from its code, is fed the same random events as the real Exchange: clicks,
// the register's answers and replies split anywhere, noise, tails of replies, frames that
// fail their check, timer ticks, openings and writes that fail, and changes of the memo, the
// port, the speed and the line count. After every event the calls that each made on the
// window and the link (status texts, timer switches, report lines, boxes, openings, closings
// and every byte sent) must be the same, in the same order. End-state tests cannot see a
// wrong order of steps; this can.
//
// The description the model follows:
// - A click opens the link: the speed text picks the baud rate from its table (else 115200),
//   an open link is closed, the port text must be a whole number (else the click fails with
//   nothing more) whose low 8 bits name the port. Status 0 becomes "COM " and the port box,
//   status 1 tells whether the port opened. If it did not, nothing else changes.
// - Then the step starts: counters zeroed, the timer switched on, the first message sent:
//   ENQ for the link check and the print job, else the command frame.
// - A message goes out only on an open link. Sending forgets what was received; a write that
//   fails ends the handler at once.
// - Link check: at the first byte, timer off, close, and the byte says whether the register
//   is there (NAK) or not.
// - ENQ in a print job: at the first byte, timer off; NAK sends the line that is due (or ends
//   the job: nothing to print at the first line shows the box, no line left any later closes
//   the link), ACK asks again with the timer on, anything else stops the job and says so.
// - A command reply is, among the bytes received since the last send, the first run from a
//   STX with LEN (2 to 96), the command sent, LEN - 1 more bytes and the right check byte.
//   The reply text is the byte in front of the STX (00 when none) and the frame without its
//   check byte. A single command then sends ACK, closes, switches the timer off and shows the
//   error; the state request adds its report. A print line sends ACK, switches the timer off,
//   shows the error and goes on to the next line's ENQ with the timer on, or closes after
//   the last line.
// - The third tick of a running timer abandons the step: "no answer", close, timer off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

#include "error_report.h"
#include "fakes.h"
#include "state_report.h"

namespace kront::testing {
namespace {

using Trace = std::vector<std::string>;

std::string Hex(const Bytes& bytes) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (uint8_t b : bytes) out << (b < 16 ? "0" : "") << int{b};
  return out.str();
}

// What both sides share: the memos and the port box the window holds, and the faults of the
// port at this moment.
struct World {
  std::vector<std::string> memo2;
  std::vector<std::string> memo3 = {"!t1", "t2", ""};
  std::string port_box = "1";
  int spin = 5;
  bool fail_open = false;
  bool fail_send = false;
};

// ---------------------------------------------------------------- the real exchange

// The shared fake window and link, writing their calls into one list; the reports are
// checked by the report tests and left out here.
struct Real {
  World& w;
  FakeWindow win;
  Wire wire;
  Exchange ex{win, FakeOpener(wire)};
  explicit Real(World& world) : w(world) {
    wire.log = &win.calls;
    Sync();
  }
  // The window and the port take the world's memos, port box and faults.
  void Sync() {
    win.memo2 = w.memo2;
    win.memo3 = w.memo3;
    win.port_box = w.port_box;
    win.spin = w.spin;
    wire.fail_open = w.fail_open;
    wire.fail_send = w.fail_send;
  }
  Trace trace() const {
    Trace t;
    for (const std::string& call : win.calls) {
      if (call.rfind("report ", 0) != 0) t.push_back(call);
    }
    return t;
  }
  std::string reply() const {
    for (auto it = win.reports.rbegin(); it != win.reports.rend(); ++it) {
      if (!it->reply.empty()) return it->reply;
    }
    return {};
  }
};

// ---------------------------------------------------------------- the model

struct SendFailed {};
struct NoNumber {};

class Model {
 public:
  enum class Op { Check, State, Print, Test, Feed, Cut };
  enum class Step { Idle, Check, Enq, Reply, Line };

  explicit Model(World& world) : w_(world) {}

  Trace trace;
  std::string port_text = "1", speed_text = "115200";
  uint32_t password = 7319;
  bool link = false;
  bool timer = false;
  std::string reply_text;
  uint8_t cmd = 0;  // of the last frame sent

  void Click(Op op) {
    // A second click on the running operation's button does nothing; another one's button
    // ends it first.
    if (running_ && op_ == op) return;
    if (running_) Abandon(kReplaced);
    static const std::pair<const char*, int> kSpeeds[] = {
        {"2400", 2400},   {"4800", 4800},   {"9600", 9600},   {"14400", 14400},
        {"19200", 19200}, {"38400", 38400}, {"56000", 56000}, {"57600", 57600}};
    int baud = 115200;
    for (const auto& [text, rate] : kSpeeds) {
      if (speed_text == text) baud = rate;
    }
    Close();
    // Port numbers 1 to 255 only; anything else fails before a link is opened.
    static const std::pair<const char*, unsigned> kPorts[] = {
        {"1", 1}, {"3", 3}, {"+7", 7}, {"255", 255}};
    std::optional<unsigned> port;
    for (const auto& [text, number] : kPorts) {
      if (port_text == text) port = number;
    }
    if (!port) throw NoNumber{};
    if (!w_.fail_open)
      trace.push_back("open " + std::to_string(*port) + " " + std::to_string(baud));
    link = !w_.fail_open;
    trace.push_back("panel0 COM " + w_.port_box);
    trace.push_back(link ? "panel1 Порт подключен." : "panel1 Ошибка подключения СОМ порта.");
    running_ = true;
    op_ = op;
    waiting_busy_ = busy_told_ = false;
    retries_ = sent_ = failed_line_ = 0;
    failed_text_.clear();
    if (!link) {
      Finish(kPortFailed, "Ошибка подключения СОМ порта.", 0);
      return;
    }

    step_ = op == Op::Check                     ? Step::Check
            : op == Op::Print || op == Op::Test ? Step::Enq
                                                : Step::Reply;
    state_report_ = op == Op::State;
    if (op == Op::Print || op == Op::Test) test_ = op == Op::Test;
    received_since_step_ = 0;
    ticks_ = 0;
    line_ = 0;
    Timer(true);
    if (op == Op::Print || op == Op::Test) lines_ = static_cast<int>(Memo().size());
    switch (op) {
      case Op::Check:
      case Op::Print:
      case Op::Test: Send({kENQ}); break;
      case Op::State: SendFrame(0x11, {}); break;
      case Op::Feed: SendFrame(0x29, {0x02, static_cast<uint8_t>(w_.spin)}); break;
      case Op::Cut: SendFrame(0x25, {0x00}); break;
    }
  }

  void Tick() {
    if (!timer || ++ticks_ < 3) return;
    Abandon(kNoAnswer);
  }

  // The busy register's pause ran out.
  void Pause() {
    if (!waiting_busy_ || !running_) return;
    waiting_busy_ = false;
    step_ = Step::Enq;
    received_since_step_ = 0;
    ticks_ = 0;
    Timer(true);
    Send({kENQ});
  }

  void Receive(const Bytes& chunk) {
    received_.insert(received_.end(), chunk.begin(), chunk.end());
    received_since_step_ += static_cast<int>(chunk.size());
    if (step_ == Step::Check) AnswerToCheck();
    if (step_ == Step::Enq) AnswerToEnq();
    if (step_ == Step::Reply) ReplyToCommand();
    if (step_ == Step::Line) ReplyToLine();
  }

  bool running() const { return running_; }

 private:
  enum End { kDone, kOther, kNoAnswer, kReplaced, kPortFailed, kNothing };

  bool Printing() const { return op_ == Op::Print || op_ == Op::Test; }

  void Timer(bool on) {
    timer = on;
    trace.push_back(on ? "timer on" : "timer off");
  }
  void Close() {
    if (link) trace.push_back("close");
    link = false;
  }
  void Send(const Bytes& message) {
    if (!link) return;
    received_.clear();
    if (w_.fail_send) throw SendFailed{};
    trace.push_back("send " + Hex(message));
  }
  void SendFrame(uint8_t command, const Bytes& data) {
    Bytes f = {kSTX, static_cast<uint8_t>(5 + data.size()), command};
    for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(password >> (8 * k)));
    f.insert(f.end(), data.begin(), data.end());
    uint8_t x = 0;
    for (size_t k = 1; k < f.size(); ++k) x ^= f[k];
    f.push_back(x);
    cmd = command;
    Send(f);
  }
  void SendLine(const std::string& line) {
    const bool bang = !line.empty() && line[0] == '!';
    const size_t field = bang ? 20 : 40, chars = bang ? 19 : 36;
    Bytes data = {0x02};
    const std::string text = line.substr(bang ? 1 : 0, chars);
    data.insert(data.end(), text.begin(), text.end());
    data.resize(1 + field, 0x00);
    SendFrame(bang ? 0x12 : 0x17, data);
  }
  const std::vector<std::string>& Memo() const { return test_ ? w_.memo3 : w_.memo2; }

  // The end of an operation: a print job that failed or stopped early names its first
  // failure and how many lines went out; one ended by a click leaves that for the end of the
  // operation that replaced it.
  void Finish(End why, const std::string& text, int line) {
    if (waiting_busy_) {
      waiting_busy_ = false;
      trace.push_back("pause off");
    }
    std::string shown = text;
    if (Printing()) {
      const bool early = why != kDone && why != kNothing;
      if (early && failed_line_ == 0) {
        failed_line_ = line;
        failed_text_ = text;
      }
      if (failed_line_ != 0 && lines_ > 0) {
        const std::string of = " из " + std::to_string(lines_);
        if (why == kReplaced) {
          shown = "Печать прервана на строке " + std::to_string(line) + of +
                  ", отправлено строк: " + std::to_string(sent_) + ".";
          if (failed_line_ != line) {
            shown += " Первая ошибка: строка " + std::to_string(failed_line_) + ": " + failed_text_;
          }
        } else {
          shown = "Строка " + std::to_string(failed_line_) + of + ": " + failed_text_;
          if (early) shown += " Отправлено строк: " + std::to_string(sent_) + of + ".";
        }
      }
    }
    running_ = false;
    if (why == kReplaced) {
      if (shown != text) note_ = shown;
      return;
    }
    if (!note_.empty()) {
      shown += " " + note_;
      note_.clear();
    }
    if (shown != text) trace.push_back("panel1 " + shown);
  }

  void Abandon(End why) {
    const int line = Printing() ? line_ + 1 : 0;
    Timer(false);
    step_ = Step::Idle;
    state_report_ = false;
    Close();
    received_since_step_ = 0;
    ticks_ = 0;
    line_ = 0;
    const std::string text = why == kNoAnswer ? "Нет ответа от KKM." : "Прервано другой операцией.";
    if (why == kNoAnswer) trace.push_back("panel1 " + text);
    Finish(why, text, line);
  }

  void AnswerToCheck() {
    if (received_since_step_ == 0) return;
    Timer(false);
    step_ = Step::Idle;
    Close();
    received_since_step_ = 0;
    ticks_ = 0;
    line_ = 0;
    const bool nak = received_.at(0) == kNAK;
    const std::string text = nak ? "С ФР установлена связь." : "Неверный ответ из ФР.";
    trace.push_back("panel1 " + text);
    Finish(nak ? kDone : kOther, text, 0);
  }

  void AnswerToEnq() {
    if (received_since_step_ == 0) return;
    Timer(false);
    step_ = Step::Idle;
    received_since_step_ = 0;
    ticks_ = 0;
    const uint8_t answer = received_.at(0);
    if (answer == kNAK) {
      busy_told_ = false;
      NextLine();
    } else if (answer == kACK) {
      if (!busy_told_) {
        busy_told_ = true;
        trace.push_back("panel1 ФР занят, ожидание готовности...");
      }
      waiting_busy_ = true;
      trace.push_back("pause on");
    } else {
      trace.push_back("panel1 Неверный ответ из ФР.");
      Close();
      Finish(kOther, "Неверный ответ из ФР.", line_ + 1);
    }
  }

  void NextLine() {
    lines_ = static_cast<int>(Memo().size());
    if (lines_ == 0 && line_ == 0) {
      trace.push_back("box Нет текста для печати!");
      Finish(kNothing, "Нет текста для печати!", 0);
    } else if (line_ >= lines_) {
      Close();
      Timer(false);
      Finish(kDone, last_text_, 0);
    } else {
      step_ = Step::Line;
      received_since_step_ = 0;
      ticks_ = 0;
      Timer(true);
      SendLine(Memo()[line_]);
    }
  }

  // The reply among the bytes received since the last send, as its text; none yet: nothing.
  std::optional<std::string> FindReply() const {
    const Bytes& r = received_;
    for (size_t at = 0; at + 2 < r.size(); ++at) {
      const size_t len = r[at + 1];
      if (r[at] != kSTX || len < 2 || len > 96 || r[at + 2] != cmd || at + len + 2 >= r.size())
        continue;
      uint8_t x = 0;
      for (size_t k = at + 1; k <= at + len + 1; ++k) x ^= r[k];
      if (x != r[at + len + 2]) continue;
      Bytes text = {at > 0 ? r[at - 1] : uint8_t{0}};
      text.insert(text.end(), r.begin() + at, r.begin() + at + len + 2);
      return Hex(text);
    }
    return std::nullopt;
  }

  void ShowError() {
    trace.push_back("panel1 Нет связи.");
    last_text_ = ErrorReportText(reply_text);
    trace.push_back("panel1 " + last_text_);
  }
  int Code() const { return std::stoi(reply_text.substr(8, 2), nullptr, 16); }

  void ReplyToCommand() {
    const auto text = FindReply();
    if (!text) return;
    Send({kACK});
    reply_text = *text;
    step_ = Step::Idle;
    Close();
    received_since_step_ = 0;
    ticks_ = 0;
    line_ = 0;
    Timer(false);
    ShowError();
    if (state_report_) {
      state_report_ = false;
      if (const auto lines = StateReportLines(reply_text)) {
        for (const auto& l : *lines) trace.push_back("memo1 " + l);
      }
    }
    Finish(Code() == 0 ? kDone : kOther, last_text_, 0);
  }

  void ReplyToLine() {
    const auto text = FindReply();
    if (!text) return;
    Send({kACK});
    Timer(false);
    reply_text = *text;
    step_ = Step::Idle;
    received_since_step_ = 0;
    ticks_ = 0;
    ShowError();
    // A line refused while the register was still printing goes again, at most 3 times.
    if (Code() == 0x50 && retries_ < 3) {
      ++retries_;
      step_ = Step::Enq;
      Timer(true);
      Send({kENQ});
      return;
    }
    retries_ = 0;
    ++sent_;
    if (Code() != 0 && failed_line_ == 0) {
      failed_line_ = line_ + 1;
      failed_text_ = last_text_;
    }
    if (++line_ == lines_) {
      Close();
      Timer(false);
      Finish(kDone, last_text_, 0);
      return;
    }
    step_ = Step::Enq;
    Timer(true);
    Send({kENQ});
  }

  World& w_;
  Step step_ = Step::Idle;
  bool running_ = false;
  Op op_ = Op::Check;
  bool waiting_busy_ = false, busy_told_ = false;
  int retries_ = 0, sent_ = 0, failed_line_ = 0;
  std::string failed_text_, last_text_, note_;
  bool state_report_ = false;
  bool test_ = false;
  int received_since_step_ = 0;
  int ticks_ = 0;
  int line_ = 0;
  int lines_ = 0;
  Bytes received_;  // since the last send
};

// ---------------------------------------------------------------- the events

Bytes ReplyFrame(uint8_t cmd, uint8_t err, size_t data_len, uint8_t fill) {
  Bytes r = {kACK, kSTX, static_cast<uint8_t>(2 + data_len), cmd, err};
  for (size_t k = 0; k < data_len; ++k) r.push_back(static_cast<uint8_t>(fill * (k + 1)));
  uint8_t x = 0;
  for (size_t k = 2; k < r.size(); ++k) x ^= r[k];
  r.push_back(x);
  return r;
}

// Runs one random sequence of `events` events; returns the description of the first
// difference, or "" when both sides made the same calls throughout.
std::string RunSequence(std::mt19937& rng, int events) {
  World world;
  Real real(world);
  Model model(world);
  std::vector<std::string> log;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto chance = [&](int percent) { return pick(100) < percent; };

  static const char* const kPortTexts[] = {"1", "1",  "1",   "3",   "256", "-1",
                                           "0", "+7", "255", "abc", ""};
  static const char* const kSpeedTexts[] = {"115200", "9600", "14400", "56000", "", "9600 "};
  static const char* const kLines[] = {"",
                                       "!",
                                       "a",
                                       "!short",
                                       "АБВГД",
                                       " !x",
                                       "a line longer than the thirty-six characters of a frame",
                                       "!a short line longer than nineteen"};

  for (int e = 0; e < events; ++e) {
    std::string what;
    bool real_failed = false, model_failed = false;
    auto both = [&](auto&& on_real, auto&& on_model) {
      try {
        on_real();
      } catch (const std::exception&) {
        real_failed = true;
      }
      try {
        on_model();
      } catch (const SendFailed&) {
        model_failed = true;
      } catch (const NoNumber&) {
        model_failed = true;
      }
    };
    real.Sync();
    const int kind = pick(100);
    if (kind < 15) {
      const int op = pick(6);
      what = "click " + std::to_string(op);
      static constexpr void (Exchange::*kClicks[])() = {
          &Exchange::Button1Click, &Exchange::Button2Click, &Exchange::Button3Click,
          &Exchange::Button4Click, &Exchange::Button5Click, &Exchange::Button6Click};
      static constexpr Model::Op kOps[] = {Model::Op::Check, Model::Op::State, Model::Op::Print,
                                           Model::Op::Test,  Model::Op::Feed,  Model::Op::Cut};
      both([&] { (real.ex.*kClicks[op])(); }, [&] { model.Click(kOps[op]); });
    } else if (kind < 70) {
      if (!real.ex.link_open()) continue;  // bytes come only through an open link
      // What the register (or the line) says, then split anywhere.
      Bytes bytes;
      const uint8_t cmd = model.cmd;
      switch (pick(10)) {
        case 0: bytes = {kNAK}; break;
        case 1: bytes = {kACK}; break;
        case 2: bytes = {static_cast<uint8_t>(rng())}; break;
        case 3: {  // noise with STX bytes
          bytes.resize(pick(130));
          for (auto& b : bytes) b = chance(30) ? kSTX : static_cast<uint8_t>(rng());
          break;
        }
        case 4: {  // the tail of a reply
          const Bytes r = ReplyFrame(cmd, 0, cmd == 0x11 ? 38 : 1, static_cast<uint8_t>(rng()));
          bytes.assign(r.begin() + 1 + pick(static_cast<int>(r.size()) - 1), r.end());
          break;
        }
        default: {  // a reply, now and then to another command, failing its check, or without ACK
          Bytes r = ReplyFrame(chance(85) ? cmd : static_cast<uint8_t>(rng()),
                               chance(80) ? 0 : static_cast<uint8_t>(rng()),
                               cmd == 0x11 ? 38 : pick(4), static_cast<uint8_t>(rng()));
          if (chance(10)) r.back() ^= 0x40;
          if (chance(10)) r.erase(r.begin());
          if (chance(15)) r.insert(r.begin(), kNAK);
          bytes = r;
          break;
        }
      }
      for (size_t at = 0; at < bytes.size();) {
        const size_t n =
            std::min<size_t>(chance(30) ? 1 + pick(3) : bytes.size(), bytes.size() - at);
        const Bytes chunk(bytes.begin() + at, bytes.begin() + at + n);
        at += n;
        if (!real.ex.link_open()) break;
        what = "receive " + Hex(chunk);
        both([&] { real.ex.DeliverBytes(chunk.data(), chunk.size()); },
             [&] { model.Receive(chunk); });
        if (at < bytes.size()) {
          // Compare between the chunks too.
          if (real.trace() != model.trace) break;
        }
      }
    } else if (kind < 80) {
      // The host ticks only while the timer runs; the model knows that of its own timer.
      what = "tick";
      both(
          [&] {
            if (real.win.timer) real.ex.Timer1Timer();
          },
          [&] { model.Tick(); });
    } else if (kind < 85) {
      // The busy register's pause runs out, if it runs.
      what = "pause";
      both(
          [&] {
            if (real.win.busy_timer) {
              real.win.busy_timer = false;
              real.ex.BusyTimerTimer();
            }
          },
          [&] { model.Pause(); });
    } else if (kind < 92) {
      what = "memo";
      world.memo2.clear();
      for (int k = pick(5); k > 0; --k) world.memo2.push_back(kLines[pick(std::size(kLines))]);
    } else if (kind < 95) {
      world.fail_open = chance(30);
      world.fail_send = chance(15);
      what = std::string("faults open ") + (world.fail_open ? "fail" : "ok") + ", send " +
             (world.fail_send ? "fail" : "ok");
    } else {
      real.ex.port_text = model.port_text = kPortTexts[pick(std::size(kPortTexts))];
      real.ex.speed_text = model.speed_text = kSpeedTexts[pick(std::size(kSpeedTexts))];
      world.port_box = real.ex.port_text;
      world.spin = pick(32);
      what = "port " + real.ex.port_text + ", speed " + real.ex.speed_text;
    }
    log.push_back(what);
    const Trace real_trace = real.trace();
    const bool same = real_trace == model.trace && real_failed == model_failed &&
                      real.reply() == model.reply_text && real.ex.running() == model.running();
    if (!same) {
      std::ostringstream out;
      out << "after the events:\n";
      for (size_t k = log.size() > 30 ? log.size() - 30 : 0; k < log.size(); ++k)
        out << "  " << log[k] << "\n";
      out << "real (" << (real_failed ? "failed" : "ok") << ", reply " << real.reply() << "):\n";
      for (const auto& t : real_trace) out << "  " << t << "\n";
      out << "model (" << (model_failed ? "failed" : "ok") << ", reply " << model.reply_text
          << "):\n";
      for (const auto& t : model.trace) out << "  " << t << "\n";
      return out.str();
    }
    real.win.calls.clear();
    model.trace.clear();
  }
  return "";
}

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

// One seeded run of a fixed number of sequences, the same on a fast and on a loaded machine
// (2000 unless KRONT_MODEL_SEQUENCES says otherwise; the seed from KRONT_MODEL_SEED).
// scripts/fuzz runs more with a fresh seed.
TEST(ExchangeModel, TheExchangeMakesTheCallsOfTheModelInOrder) {
  const unsigned long seed = EnvNumber("KRONT_MODEL_SEED", 20261217);
  const unsigned long sequences = EnvNumber("KRONT_MODEL_SEQUENCES", 2000);
  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  const auto start = std::chrono::steady_clock::now();
  for (unsigned long n = 0; n < sequences; ++n) {
    const std::string difference = RunSequence(rng, 300);
    ASSERT_EQ(difference, "") << "seed " << seed << ", sequence " << n;
  }
  std::printf("model check: seed %lu, %lu sequences of 300 events in %.1f s\n", seed, sequences,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace kront::testing
