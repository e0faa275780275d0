#pragma once
// The exchange with the register: frames, the exchange state machine and the print job.
// One object holds the whole exchange state; it runs on the host's main thread only and
// reaches the host through WindowOps and the link through Link/PortOpener. It never reads a
// clock and never sleeps: the host calls Timer1Timer every 1000 ms while Timer1 is enabled.

#include <cstdint>
#include <memory>
#include <string>

#include "errors.h"
#include "link.h"
#include "window_ops.h"

namespace kront {

// Control bytes of the register's protocol.
inline constexpr uint8_t kENQ = 0x05;
inline constexpr uint8_t kACK = 0x06;
inline constexpr uint8_t kNAK = 0x15;
inline constexpr uint8_t kSTX = 0x02;

inline constexpr uint32_t kDefaultOperatorPassword = 7319;
inline constexpr size_t kRxBufSize = 100;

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
  void Button1Click();  // "Проверка связи"
  void Button2Click();  // "Состояние ФР"
  void Button3Click();  // "Печать": print Memo2
  void Button4Click();  // "Тест": print the test text of Memo3
  void Button5Click();  // "Продвинуть ленту"
  void Button6Click();  // "Отрезать чек"
  void Timer1Timer();

  // --- Receiver: called by the link on the main thread ---
  void ResetRxPos() override;
  void DeliverBytes(const uint8_t* data, size_t count) override;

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

  // --- Exchange state, under the names the protocol description uses ---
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
  std::string port_text = "1";
  std::string speed_text = "115200";
  uint32_t operator_password = kDefaultOperatorPassword;

 private:
  // The common start of every operation: open the link, raise the step's flag, zero the
  // counters and start the timer. Returns false when the link did not open.
  bool start_operation(bool& awaiting_flag);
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
  void zero_counters();
  void send(uint8_t count);
  void send_ack();
  void put_password();
  Memo current_memo() const { return flag_test ? Memo::Memo3 : Memo::Memo2; }

  WindowOps& window_;
  PortOpener open_port_;
  DeviceOpener open_device_;
};

}  // namespace kront
