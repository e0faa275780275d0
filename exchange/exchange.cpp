#include "exchange.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "error_report.h"
#include "hex.h"
#include "state_report.h"
#include "wrap.h"

namespace kront {
namespace {

// Texts of status panel 1. In "СОМ" the letters are Cyrillic; in "KKM" they are Latin.
constexpr const char* kPortOpened = "Порт подключен.";
constexpr const char* kPortFailed = "Ошибка подключения \u0421\u041e\u041c порта.";
constexpr const char* kLinkOk = "С ФР установлена связь.";
constexpr const char* kWrongAnswer = "Неверный ответ из ФР.";
constexpr const char* kNoAnswer = "Нет ответа от KKM.";
constexpr const char* kNoLink = "Нет связи.";
constexpr const char* kNothingToPrint = "Нет текста для печати!";
// Texts of this program's own, beyond the protocol's.
constexpr const char* kRegisterBusy = "ФР занят, ожидание готовности...";
constexpr const char* kReplacedByClick = "Прервано другой операцией.";
constexpr const char* kStoppedByHost = "Прервано.";

// Commands and the LEN of their frames.
constexpr uint8_t kCmdState = 0x11, kLenState = 5;
constexpr uint8_t kCmdCut = 0x25, kLenCut = 6;
constexpr uint8_t kCmdFeed = 0x29, kLenFeed = 7;
constexpr uint8_t kCmdLine = 0x17, kLenLine = 46;
constexpr uint8_t kCmdShortLine = 0x12, kLenShortLine = 26;
constexpr uint8_t kPrintFlags = 0x02;

// A reply is ACK, then the frame STX, LEN, CMD, the error code, LEN - 2 data bytes and the
// check byte. The frame must hold the command and the error code (LEN at least 2), and the
// whole reply must fit in rx_buf from index 0 (LEN at most 96).
constexpr int kMinReplyLen = 2;
constexpr int kMaxReplyLen = static_cast<int>(kRxBufSize) - 4;

int32_t SaturatingAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{a} + b, INT32_MAX));
}

}  // namespace

const char* OperationName(Operation op) {
  switch (op) {
    case Operation::kCheck: return "check";
    case Operation::kState: return "state";
    case Operation::kFeed: return "feed";
    case Operation::kCut: return "cut";
    case Operation::kPrint: return "print";
    case Operation::kTest: return "test";
  }
  return "";
}

const char* StepName(Step step) {
  switch (step) {
    case Step::kOpen: return "open";
    case Step::kLink: return "link";
    case Step::kEnq: return "enq";
    case Step::kReply: return "reply";
    case Step::kLine: return "line";
    case Step::kEnd: return "end";
  }
  return "";
}

const char* WhyName(Why why) {
  switch (why) {
    case Why::kDone: return "done";
    case Why::kErrorCode: return "error-code";
    case Why::kWrongAnswer: return "wrong-answer";
    case Why::kBusy: return "busy";
    case Why::kNoAnswer: return "no-answer";
    case Why::kHangUp: return "hang-up";
    case Why::kReplaced: return "replaced";
    case Why::kStopped: return "stopped";
    case Why::kPortFailed: return "port-failed";
    case Why::kNothingToPrint: return "nothing-to-print";
  }
  return "";
}

int32_t StrToInt(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool ok = i < text.size();
  for (; ok && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      ok = false;
    } else {
      value = value * 10 + (c - '0');
      if (value > int64_t{INT32_MAX} + (negative ? 1 : 0)) ok = false;
    }
  }
  if (!ok) throw ConversionError(text);
  return static_cast<int32_t>(negative ? -value : value);
}

std::string PortNumberText(const std::string& port_text) {
  size_t i = port_text.rfind("\\\\.\\", 0) == 0 ? 4 : 0;
  const auto upper = [&](size_t at) {
    return at < port_text.size() ? std::toupper(static_cast<unsigned char>(port_text[at])) : 0;
  };
  if (upper(i) != 'C' || upper(i + 1) != 'O' || upper(i + 2) != 'M') return port_text;
  const std::string digits = port_text.substr(i + 3);
  const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  return number ? digits : port_text;
}

int32_t BaudRateFor(const std::string& speed_text) {
  static constexpr struct {
    const char* text;
    int32_t rate;
  } kSpeeds[] = {{"2400", 2400},   {"4800", 4800},   {"9600", 9600},   {"14400", 14400},
                 {"19200", 19200}, {"38400", 38400}, {"56000", 56000}, {"57600", 57600}};
  for (const auto& s : kSpeeds) {
    if (speed_text == s.text) return s.rate;
  }
  return 115200;
}

Exchange::Exchange(WindowOps& window, PortOpener open_port, DeviceOpener open_device)
    : window_(window), open_port_(std::move(open_port)), open_device_(std::move(open_device)) {}

Exchange::~Exchange() { close_link(); }

// ---------------------------------------------------------------- opening and closing

void Exchange::comportconnect() {
  const int32_t baud = BaudRateFor(speed_text);
  close_link();
  // A device path is opened as it stands. Any other port text must be a number, or a port
  // named as Windows names it ("COM15", "\\.\COM15"): one that is neither ends the operation
  // here, before any link is opened.
  const bool device_path = open_device_ && !port_text.empty() && port_text[0] == '/';
  const int32_t port = device_path ? 0 : StrToInt(PortNumberText(port_text));
  // A number outside 1 … 255 names no port; its low bits would name another device.
  if (!device_path && (port < 1 || port > 255)) throw PortNumberError(port_text);
  open_failure_.clear();
  try {
    com_port = device_path ? open_device_(port_text, baud, *this)
                           : open_port_(static_cast<unsigned>(port), baud, *this);
    flag_port = com_port != nullptr;
  } catch (const EComPortError& e) {
    // The operator sees only that the port did not open; the reason goes to the report.
    com_port.reset();
    flag_port = false;
    open_failure_ = e.Reason().empty() ? e.what() : e.Reason();
  } catch (const std::exception& e) {
    com_port.reset();
    flag_port = false;
    open_failure_ = e.what();
  } catch (...) {
    com_port.reset();
    flag_port = false;
  }
  window_.SetStatusPanel(0, "COM " + window_.PortBoxText());
  window_.SetStatusPanel(1, flag_port ? kPortOpened : kPortFailed);
}

void Exchange::close_link() {
  if (!flag_port) return;
  // Clear the flag first: the port's destruction may run a pending delivery later, and
  // nothing may be sent on a link that is going away.
  flag_port = false;
  com_port.reset();
}

void Exchange::reset_all_flagi() {
  flag_swjaz = false;
  flag_zapros = false;
  flag_otwet = false;
  flag_stroka = false;
}

void Exchange::zero_counters() {
  rx_count = 0;
  tick_count = 0;
  line_index = 0;
}

bool Exchange::start_operation(Operation op, bool& awaiting_flag) {
  // A second click on the running operation's button does not start it again.
  if (op_ == op) return false;
  if (op_) abandon(Why::kReplaced, kReplacedByClick);
  comportconnect();
  op_ = op;
  waiting_busy_ = false;
  busy_reported_ = false;
  retries_ = 0;
  lines_sent_ = 0;
  failed_line_ = 0;
  failed_why_ = Why::kDone;
  failed_code_ = -1;
  failed_text_.clear();
  if (!flag_port) {
    const std::string reason = open_failure_;
    report_step(Step::kOpen, Why::kPortFailed, kPortFailed, 0, -1, -1, false, reason);
    finish(Why::kPortFailed, kPortFailed, 0, -1, reason);
    return false;
  }
  report_step(Step::kOpen, Why::kDone, kPortOpened);
  reset_all_flagi();
  awaiting_flag = true;
  zero_counters();
  window_.SetTimer1Enabled(true);
  return true;
}

// ---------------------------------------------------------------- operations

void Exchange::Button1Click() { prowerka_swjaz(); }

void Exchange::prowerka_swjaz() {
  if (!start_operation(Operation::kCheck, flag_swjaz)) return;
  flag_state = false;
  comanda_zapros();
}

void Exchange::Button2Click() {
  if (!start_operation(Operation::kState, flag_otwet)) return;
  flag_state = true;
  comanda_state();
}

void Exchange::Button5Click() {
  if (!start_operation(Operation::kFeed, flag_otwet)) return;
  flag_state = false;
  comanda_shift();
}

void Exchange::Button6Click() {
  if (!start_operation(Operation::kCut, flag_otwet)) return;
  flag_state = false;
  comanda_cut();
}

void Exchange::Button3Click() {
  if (!start_operation(Operation::kPrint, flag_zapros)) return;
  flag_test = false;
  flag_state = false;
  line_total = window_.MemoLineCount(current_memo());  // for the reports until the first line
  comanda_zapros();
}

void Exchange::Button4Click() {
  if (!start_operation(Operation::kTest, flag_zapros)) return;
  flag_test = true;
  flag_state = false;
  line_total = window_.MemoLineCount(current_memo());
  comanda_zapros();
}

void Exchange::Stop() {
  if (op_) abandon(Why::kStopped, kStoppedByHost);
}

// ---------------------------------------------------------------- reports

Step Exchange::awaited_step() const {
  if (flag_swjaz) return Step::kLink;
  if (flag_otwet) return Step::kReply;
  if (flag_stroka) return Step::kLine;
  return Step::kEnq;
}

void Exchange::report_step(Step step, Why why, const std::string& text, int line, int code,
                           int answer, bool again, const std::string& reason,
                           std::optional<StateFields> state) {
  if (!op_) return;
  Report r;
  r.operation = *op_;
  r.step = step;
  r.why = why;
  r.code = code;
  r.answer = answer;
  if (printing()) {
    r.line = line;
    r.line_count = line_total;
    r.lines_sent = lines_sent_;
  }
  r.again = again;
  if (code >= 0) r.reply = otwet_hex;  // a reply completed this step
  r.text = text;
  r.reason = reason;
  r.state = std::move(state);
  window_.Reported(r);
}

void Exchange::note_failure(int line, Why why, int code, const std::string& text) {
  if (failed_line_ != 0) return;
  failed_line_ = line;
  failed_why_ = why;
  failed_code_ = code;
  failed_text_ = text;
}

void Exchange::finish(Why why, const std::string& text, int line, int code,
                      const std::string& reason) {
  if (!op_) return;
  if (waiting_busy_) {
    waiting_busy_ = false;
    window_.SetBusyTimerEnabled(false);
  }
  Report r;
  r.operation = *op_;
  r.step = Step::kEnd;
  r.why = why;
  r.code = code;
  r.reason = reason;
  r.text = text;
  if (op_ == Operation::kState || op_ == Operation::kFeed || op_ == Operation::kCut) {
    if (code >= 0) r.reply = otwet_hex;
  }
  if (printing()) {
    r.line_count = line_total;
    r.lines_sent = lines_sent_;
    r.stopped_early = why != Why::kDone && why != Why::kNothingToPrint;
    if (r.stopped_early) note_failure(line, why, -1, text);
    r.failed_line = failed_line_;
    r.failed_why = failed_why_;
    r.failed_code = failed_code_;
    r.failed_text = failed_text_;
    r.line = line;
    if (failed_line_ != 0 && line_total > 0) {
      // Which line failed first, and for a job that stopped early how many lines went out,
      // so that the operator knows where to go on.
      const std::string of = " из " + std::to_string(line_total);
      if (why == Why::kReplaced) {
        r.text = "Печать прервана на строке " + std::to_string(line) + of +
                 ", отправлено строк: " + std::to_string(lines_sent_) + ".";
        if (failed_line_ != line) {
          r.text += " Первая ошибка: строка " + std::to_string(failed_line_) + ": " + failed_text_;
        }
      } else {
        r.text = "Строка " + std::to_string(failed_line_) + of + ": " + failed_text_;
        if (r.stopped_early) {
          r.text += " Отправлено строк: " + std::to_string(lines_sent_) + of + ".";
        }
      }
    }
  }
  op_.reset();
  if (why == Why::kReplaced) {
    // The operation that replaced the job starts at once and writes over the status line:
    // what the job left to say is shown when that one ends.
    if (r.text != text) replaced_note_ = r.text;
  } else {
    if (!replaced_note_.empty()) {
      r.text += " " + replaced_note_;
      replaced_note_.clear();
    }
    if (r.text != text) window_.SetStatusPanel(1, r.text);
  }
  window_.Reported(r);
}

void Exchange::abandon(Why why, const std::string& text, const std::string& reason) {
  const Step step = awaited_step();
  const int line = printing() ? line_index + 1 : 0;
  window_.SetTimer1Enabled(false);
  reset_all_flagi();
  flag_state = false;
  close_link();
  zero_counters();
  if (why == Why::kNoAnswer || why == Why::kHangUp) {
    window_.SetStatusPanel(1, text);
    report_step(step, why, text, line, -1, -1, false, reason);
  }
  finish(why, text, line, -1, reason);
}

// ---------------------------------------------------------------- receiving

void Exchange::ResetRxPos() { rx_pos = 0; }

void Exchange::LinkLost(const std::string& reason) {
  if (!op_) {
    // An idle link left open after a job: nothing awaits it.
    close_link();
    return;
  }
  abandon(Why::kHangUp, kNoLink, reason);
}

void Exchange::DeliverBytes(const uint8_t* data, size_t count) {
  chunk_len = static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
  for (int32_t i = 0; i < chunk_len; ++i) {
    rx_count = SaturatingAdd(rx_count, 1);
    store_byte(data[i]);
  }
  perehod();
}

void Exchange::store_byte(uint8_t byte) {
  constexpr auto kFull = static_cast<int32_t>(kRxBufSize);
  if (rx_pos == kFull && awaiting_reply()) {
    // Keep the bytes from the first place where the reply may still begin, and the byte in
    // front of it. When that place is index 0 or 1, the reply there is whole (it fits in 99
    // bytes), and the bytes after it do not matter.
    int32_t from = kFull - 1;  // with no such place, only the last byte, which may be an ACK
    for (int32_t at = 0; at < kFull; ++at) {
      if (candidate_at(at, kFull) != Candidate::kNone) {
        from = std::max(at - 1, 0);
        break;
      }
    }
    if (from > 0) move_to(from, 0);
  }
  // Bytes whose place lies beyond the buffer are counted but dropped.
  if (rx_pos >= 0 && rx_pos < kFull) rx_buf[rx_pos] = byte;
  rx_pos = SaturatingAdd(rx_pos, 1);
}

int32_t Exchange::stored_bytes() const {
  return std::clamp<int32_t>(rx_pos, 0, static_cast<int32_t>(kRxBufSize));
}

void Exchange::move_to(int32_t from, int32_t to) {
  const int32_t stored = stored_bytes();
  const int32_t n = std::min(stored - from, static_cast<int32_t>(kRxBufSize) - to);
  std::memmove(rx_buf + to, rx_buf + from, static_cast<size_t>(n));
  rx_pos = to + n;
}

Exchange::Candidate Exchange::candidate_at(int32_t at, int32_t stored) const {
  if (rx_buf[at] != kSTX) return Candidate::kNone;
  if (at + 1 >= stored) return Candidate::kPartial;
  const int len = rx_buf[at + 1];
  if (len < kMinReplyLen || len > kMaxReplyLen) return Candidate::kNone;
  if (at + 2 < stored && rx_buf[at + 2] != sent_cmd) return Candidate::kNone;
  const int32_t lrc_at = at + len + 2;
  if (lrc_at >= stored) return Candidate::kPartial;
  uint8_t lrc = 0;
  for (int32_t k = at + 1; k < lrc_at; ++k) lrc ^= rx_buf[k];
  return lrc == rx_buf[lrc_at] ? Candidate::kWhole : Candidate::kNone;
}

bool Exchange::take_reply() {
  const int32_t stored = stored_bytes();
  for (int32_t at = 0; at < stored; ++at) {
    if (candidate_at(at, stored) != Candidate::kWhole) continue;
    if (at > 0) {
      move_to(at - 1, 0);
    } else {
      // Nothing came in front of the frame: the ACK place holds 00h.
      move_to(0, 1);
      rx_buf[0] = 0x00;
    }
    return true;
  }
  return false;
}

void Exchange::perehod() {
  // Each flag is tested after the previous handler returned, so a handler that raises a flag
  // further down has that handler called in the same dispatch (it then finds nothing yet).
  if (flag_swjaz) read_zapros();
  if (flag_zapros) read_zapros2();
  if (flag_otwet) read_otwet();
  if (flag_stroka) otwet_stroka();
}

void Exchange::build_otwet_hex() {
  // Bytes 0 .. LEN + 2: everything but the check byte, and never past the buffer.
  const size_t n = std::min<size_t>(rx_buf[2] + 3u, kRxBufSize);
  otwet_hex.clear();
  AppendHex(otwet_hex, rx_buf, n, /*spaced=*/false);
}

void Exchange::read_zapros() {
  if (rx_count == 0) return;
  window_.SetTimer1Enabled(false);
  reset_all_flagi();
  close_link();
  zero_counters();
  // Only the first received byte counts.
  const bool nak = rx_buf[0] == kNAK;
  const char* text = nak ? kLinkOk : kWrongAnswer;
  window_.SetStatusPanel(1, text);
  const Why why = nak ? Why::kDone : Why::kWrongAnswer;
  report_step(Step::kLink, why, text, 0, -1, rx_buf[0]);
  finish(why, text);
}

void Exchange::read_otwet() {
  // Bytes that are not the reply (the tail of an abandoned one, noise, a frame that fails its
  // check) are passed over; without a reply the step ends by its timeout.
  if (!take_reply()) return;
  send_ack();
  build_otwet_hex();
  reset_all_flagi();
  close_link();
  zero_counters();
  window_.SetTimer1Enabled(false);
  Oshibka();
  std::optional<StateFields> state;
  if (flag_state) {
    state = StateReportFields(otwet_hex);
    rashifrowka_state();
  }
  const int code = rx_buf[4];
  const Why why = code == 0 ? Why::kDone : Why::kErrorCode;
  const std::string text = ErrorReportText(otwet_hex);
  report_step(Step::kReply, why, text, 0, code, -1, false, {}, std::move(state));
  finish(why, text, 0, code);
}

void Exchange::Timer1Timer() {
  ++tick_count;
  if (tick_count < 3) return;
  if (!op_) {
    // Nothing awaits an answer (the timer ran on from before the window was shown).
    zero_counters();
    window_.SetTimer1Enabled(false);
    return;
  }
  abandon(Why::kNoAnswer, kNoAnswer);
}

void Exchange::BusyTimerTimer() {
  if (!waiting_busy_ || !op_) return;
  waiting_busy_ = false;
  flag_zapros = true;
  rx_count = 0;
  tick_count = 0;
  window_.SetTimer1Enabled(true);
  comanda_zapros();
}

// ---------------------------------------------------------------- print job

void Exchange::read_zapros2() {
  if (rx_count == 0) return;
  window_.SetTimer1Enabled(false);
  reset_all_flagi();
  rx_count = 0;
  tick_count = 0;
  switch (rx_buf[0]) {
    case kNAK:  // ready: send the line
      busy_reported_ = false;
      Pechataem();
      break;
    case kACK:
      // Busy: ask again after a short pause, with a fresh timer period then. The operator
      // is told once for every run of busy answers.
      if (!busy_reported_) {
        busy_reported_ = true;
        window_.SetStatusPanel(1, kRegisterBusy);
        report_step(Step::kEnq, Why::kBusy, kRegisterBusy, line_index + 1, -1, kACK);
      }
      waiting_busy_ = true;
      window_.SetBusyTimerEnabled(true);
      break;
    default: {
      // Anything else stops the job; say why instead of stopping silently.
      window_.SetStatusPanel(1, kWrongAnswer);
      close_link();
      const int line = line_index + 1;
      report_step(Step::kEnq, Why::kWrongAnswer, kWrongAnswer, line, -1, rx_buf[0]);
      finish(Why::kWrongAnswer, kWrongAnswer, line);
      break;
    }
  }
}

void Exchange::Pechataem() {
  line_total = window_.MemoLineCount(current_memo());
  if (line_total <= 0 && line_index == 0) {
    window_.ShowErrorBox(kNothingToPrint);
    finish(Why::kNothingToPrint, kNothingToPrint);
    return;
  }
  if (line_index >= line_total) {
    // Lines were removed from the memo while the job ran (all of them, perhaps): the line
    // that is due no longer exists, so the job is done.
    close_link();
    window_.SetTimer1Enabled(false);
    finish(Why::kDone, last_text_);
    return;
  }
  reset_all_flagi();
  flag_stroka = true;
  rx_count = 0;
  tick_count = 0;
  window_.SetTimer1Enabled(true);
  comanda_stroka();
}

void Exchange::otwet_stroka() {
  if (!take_reply()) return;
  send_ack();
  window_.SetTimer1Enabled(false);
  build_otwet_hex();
  reset_all_flagi();
  rx_count = 0;
  tick_count = 0;
  // The line's error code is shown; it does not stop the job.
  Oshibka();
  const int code = rx_buf[4];
  const int line = line_index + 1;
  const std::string text = ErrorReportText(otwet_hex);
  // A line refused because the register was still printing goes again after the readiness
  // check, a bounded number of times.
  const bool again = code == kCodeStillPrinting && retries_ < kStillPrintingRetries;
  if (!again) ++lines_sent_;
  last_text_ = text;
  report_step(Step::kLine, code == 0 ? Why::kDone : Why::kErrorCode, text, line, code, -1, again);
  if (again) {
    ++retries_;
    flag_zapros = true;
    window_.SetTimer1Enabled(true);
    comanda_zapros();
    return;
  }
  retries_ = 0;
  if (code != 0) note_failure(line, Why::kErrorCode, code, text);
  ++line_index;
  if (line_index == line_total) {
    close_link();
    window_.SetTimer1Enabled(false);
    finish(Why::kDone, text);
    return;
  }
  flag_zapros = true;
  window_.SetTimer1Enabled(true);
  comanda_zapros();
}

// ---------------------------------------------------------------- messages

void Exchange::send(uint8_t count) {
  if (!flag_port || !com_port) return;  // nothing is sent without an open link
  com_port->SendBytes(tx_buf, count);
}

void Exchange::send_ack() {
  tx_buf[0] = kACK;
  send(1);
}

void Exchange::put_password() {
  for (int k = 0; k < 4; ++k) tx_buf[3 + k] = static_cast<uint8_t>(operator_password >> (8 * k));
}

void Exchange::send_frame(int len) {
  // LEN, and the check byte: the XOR of LEN through the last data byte.
  tx_buf[1] = static_cast<uint8_t>(len);
  uint8_t lrc = 0;
  for (int k = 1; k <= len + 1; ++k) lrc ^= tx_buf[k];
  tx_buf[len + 2] = lrc;
  sent_cmd = tx_buf[2];
  send(static_cast<uint8_t>(len + 3));
}

void Exchange::comanda_zapros() {
  tx_buf[0] = kENQ;
  send(1);
}

void Exchange::comanda_state() {
  tx_buf[0] = kSTX;
  tx_buf[2] = kCmdState;
  put_password();
  send_frame(kLenState);
}

void Exchange::comanda_cut() {
  tx_buf[0] = kSTX;
  tx_buf[2] = kCmdCut;
  put_password();
  tx_buf[7] = 0x00;  // full cut
  send_frame(kLenCut);
}

void Exchange::comanda_shift() {
  const int lines = window_.SpinEdit1Value();
  tx_buf[0] = kSTX;
  tx_buf[2] = kCmdFeed;
  put_password();
  tx_buf[7] = kPrintFlags;
  tx_buf[8] = static_cast<uint8_t>(lines);
  send_frame(kLenFeed);
}

int Exchange::kodirowka(int code) { return code; }

void Exchange::comanda_stroka() {
  tx_buf.fill(0);
  tx_buf[0] = kSTX;
  put_password();
  tx_buf[7] = kPrintFlags;
  cur_line = window_.MemoLine(current_memo(), line_index);

  // A line that begins with "!" goes out with the short command, without the "!".
  const bool short_line = !cur_line.empty() && cur_line[0] == '!';
  const uint8_t len = short_line ? kLenShortLine : kLenLine;
  const size_t first = short_line ? 1 : 0;
  const size_t limit = short_line ? kShortLineChars : kPrintLineChars;
  const size_t n = std::min(cur_line.size() - first, limit);
  for (size_t k = 0; k < n; ++k) {
    tx_buf[8 + k] = static_cast<uint8_t>(kodirowka(static_cast<uint8_t>(cur_line[first + k])));
  }
  tx_buf[2] = short_line ? kCmdShortLine : kCmdLine;
  send_frame(len);
}

// ---------------------------------------------------------------- decoding

void Exchange::Oshibka() {
  window_.SetStatusPanel(1, kNoLink);
  window_.SetStatusPanel(1, ErrorReportText(otwet_hex));
}

void Exchange::rashifrowka_state() {
  flag_state = false;
  // A reply too short to hold every field gives no report at all.
  if (const auto lines = StateReportLines(otwet_hex)) {
    for (const auto& line : *lines) window_.AppendMemo1Line(line);
  }
}

}  // namespace kront
