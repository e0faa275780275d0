#pragma once
// The exchange with the register: frames, the exchange state machine and the print job.
// One object holds the whole exchange state; it runs on the host's main thread only and
// reaches the host through WindowOps and the link through Link/PortOpener. It never reads a
// clock and never sleeps: the host calls Timer1Timer every 1000 ms while Timer1 is enabled,
// and BusyTimerTimer once when the short timer of a busy register has run out. What happened
// reaches the host as reports (report.h); the working state is the exchange's own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errors.h"
#include "link.h"
#include "report.h"
#include "window_ops.h"

namespace kront {

// Control bytes of the register's protocol.
inline constexpr uint8_t kENQ = 0x05;
inline constexpr uint8_t kACK = 0x06;
inline constexpr uint8_t kNAK = 0x15;
inline constexpr uint8_t kSTX = 0x02;

inline constexpr uint32_t kDefaultOperatorPassword = 7319;
inline constexpr size_t kRxBufSize = 100;

// The pause before a busy register (one that answered ENQ with ACK) is asked again: at most
// ten ENQ a second, instead of thousands.
inline constexpr int kBusyPauseMs = 100;

// Error code 50h: the register was still printing the previous command and did not take the
// line. Such a line goes again after the readiness check, at most this many times. The check
// itself waits for as long as the register says it is busy, so a second refusal means the
// register and the check disagree; three more tries cover a slow print head without turning
// a register that refuses every line into an endless loop.
inline constexpr uint8_t kCodeStillPrinting = 0x50;
inline constexpr int kStillPrintingRetries = 3;

// Converts a decimal whole number as the port box holds it; throws ConversionError.
int32_t StrToInt(const std::string& text);

// The number in a port named as Windows names it, "COM15" or "\\.\COM15" (any case): "15".
// Any other text comes back unchanged.
std::string PortNumberText(const std::string& port_text);

// Baud rate for a speed text: an exact match in the speed table, else 115200.
int32_t BaudRateFor(const std::string& speed_text);

class Exchange : public Receiver {
 public:
  // With `open_device`, a port text that begins with "/" names the device to open as it
  // stands; without it such a text is no number like any other.
  Exchange(WindowOps& window, PortOpener open_port, DeviceOpener open_device = {});
  ~Exchange() override;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // --- Events of the window ---
  // A click on the button of the operation that is running is ignored: the running one goes
  // on. A click on another operation's button ends the running one (reported as replaced)
  // and starts its own.
  void Button1Click();  // "Проверка связи"
  void Button2Click();  // "Состояние ФР"
  void Button3Click();  // "Печать": print Memo2
  void Button4Click();  // "Тест": print the test text of Memo3
  void Button5Click();  // "Продвинуть ленту"
  void Button6Click();  // "Отрезать чек"
  void Timer1Timer();
  // The short timer of a busy register ran out: ask it again.
  void BusyTimerTimer();
  // The host ends the running operation (an interrupt, a deadline): the link is closed and
  // the end is reported as stopped.
  void Stop();

  // --- Receiver: called by the link on the main thread ---
  void ResetRxPos() override;
  void DeliverBytes(const uint8_t* data, size_t count) override;
  void LinkLost(const std::string& reason) override;

  // An operation is running: it awaits the register, or a busy register's pause.
  bool running() const { return op_.has_value(); }
  // The link is open (the print job can end with it open, until the next operation).
  bool link_open() const { return flag_port; }
  // Zeroes the counters of the exchange, as the window does when it is shown.
  void zero_counters();

  // --- Settings the host gives the exchange, under their transliterated names (docs/hacking.md)
  std::string port_text = "1";
  std::string speed_text = "115200";
  uint32_t operator_password = kDefaultOperatorPassword;

 private:
  // --- Exchange control ---
  void comportconnect();
  void reset_all_flagi();
  void prowerka_swjaz();
  void perehod();
  void read_zapros();
  void read_otwet();
  void close_link();

  // --- Print job ---
  void read_zapros2();
  void Pechataem();
  void otwet_stroka();

  // --- Messages ---
  void comanda_zapros();
  void comanda_state();
  void comanda_cut();
  void comanda_shift();
  void comanda_stroka();
  static int kodirowka(int code);

  // --- Reply decoding, shown in the window ---
  void Oshibka();
  void rashifrowka_state();

  // True while one of the four awaiting flags is raised: a step awaits the register.
  bool busy() const { return flag_swjaz || flag_zapros || flag_otwet || flag_stroka; }

  // --- Exchange state, under transliterated Russian names (flag_swjaz: связь, the link) that
  // the window's code shares; docs/hacking.md says why they stay ---
  bool flag_port = false;    // the link is open and com_port holds it
  bool flag_state = false;   // the operation is the full state request
  bool flag_swjaz = false;   // awaiting the answer to the link check's ENQ
  bool flag_zapros = false;  // awaiting the answer to ENQ in the print job
  bool flag_otwet = false;   // awaiting the reply to a single command
  bool flag_test = false;    // the print job prints Memo3, not Memo2
  bool flag_stroka = false;  // awaiting the reply to a print line

  std::unique_ptr<Link> com_port;
  uint8_t rx_buf[kRxBufSize] = {};
  int32_t rx_count = 0;   // bytes received since the exchange was last zeroed
  int32_t rx_pos = 0;     // place in rx_buf of the next received byte; every send resets it
  int32_t chunk_len = 0;  // size of the chunk being (or last) delivered
  uint8_t sent_cmd = 0;   // command code of the last frame sent: its reply must carry it
  uint8_t tick_count = 0;
  int32_t line_index = 0;
  int32_t line_total = 0;
  std::string cur_line;  // the line being sent, Windows-1251 bytes
  TxBuffer tx_buf = {};
  std::string otwet_hex;

  // --- What the running operation has come to, for its reports ---
  std::optional<Operation> op_;  // the operation running, none when idle
  bool waiting_busy_ = false;    // a busy register's pause runs; no flag is raised
  bool busy_reported_ = false;   // this run of busy answers has been reported
  int retries_ = 0;              // sends of the due line refused with 50h so far
  int lines_sent_ = 0;           // lines the register answered
  int failed_line_ = 0;          // the first line that failed, from 1
  Why failed_why_ = Why::kDone;
  int failed_code_ = -1;
  std::string failed_text_;
  std::string last_text_;      // the text of the last line's reply, for the end
  std::string replaced_note_;  // what a print job ended by a click left to say
  std::string open_failure_;   // why the last opening failed

 private:
  // The common start of every operation: open the link, raise the step's flag, zero the
  // counters and start the timer. Returns false when the operation is already running or
  // the link did not open.
  bool start_operation(Operation op, bool& awaiting_flag);
  bool printing() const { return op_ == Operation::kPrint || op_ == Operation::kTest; }
  // The step that an awaiting flag names (the busy pause belongs to the ENQ step).
  Step awaited_step() const;
  // Tells the host that a step ended; `line` is the print line it was about (from 1).
  void report_step(Step step, Why why, const std::string& text, int line = 0, int code = -1,
                   int answer = -1, bool again = false, const std::string& reason = {},
                   std::optional<StateFields> state = {});
  // Keeps the first failure of a print job.
  void note_failure(int line, Why why, int code, const std::string& text);
  // Ends the running operation and tells the host; `line` is the print line due when it
  // ended (from 1). A print job that failed or stopped early ends showing which line and how
  // many went out.
  void finish(Why why, const std::string& text, int line = 0, int code = -1,
              const std::string& reason = {});
  // Ends the running operation without an answer: no answer, a hang-up, the host or
  // another operation stopped it.
  void abandon(Why why, const std::string& text, const std::string& reason = {});
  // True while the step awaits a command reply (a single command's or a print line's).
  bool awaiting_reply() const { return flag_otwet || flag_stroka; }
  // Stores one received byte at rx_pos. While a command reply is awaited and the buffer is
  // full, the bytes that can no longer belong to the reply make room first.
  void store_byte(uint8_t byte);
  // Looks for the reply among the bytes received for this step: from a STX, LEN, the command
  // sent and LEN + 3 bytes in all whose last is the check byte. When one is there, moves it
  // to index 1 with the byte received in front of it (the ACK) at index 0, and returns true.
  bool take_reply();
  // What the bytes from index `at` of rx_buf can still become, as far as they have come.
  enum class Candidate { kNone, kPartial, kWhole };
  Candidate candidate_at(int32_t at, int32_t stored) const;
  int32_t stored_bytes() const;
  // Keeps rx_buf[from .. stored) at index `to` and forgets the rest.
  void move_to(int32_t from, int32_t to);
  // Sets LEN and the check byte of the frame in tx_buf and sends it.
  void send_frame(int len);
  void build_otwet_hex();
  void send(uint8_t count);
  void send_ack();
  void put_password();
  Memo current_memo() const { return flag_test ? Memo::Memo3 : Memo::Memo2; }

  WindowOps& window_;
  PortOpener open_port_;
  DeviceOpener open_device_;
};

}  // namespace kront
