#include "cli_host.h"

#include <algorithm>
#include <exception>

#include "test_text.h"
#ifdef _WIN32
#include "console_win32.h"
#endif

namespace kront {

CliHost::CliHost(PortOpener open_port, FILE* out)
    : exchange_(*this,
                [this](unsigned port, int32_t baud, Receiver&) {
                  // Deliveries come through this host, which then looks at the exchange.
                  return open_port_(port, baud, *this);
                }),
      open_port_(std::move(open_port)),
      out_(out) {
  timer_.setInterval(1000);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5% early
  connect(&timer_, &QTimer::timeout, this,
          [this] { RunEvent([this] { exchange_.Timer1Timer(); }, /*tick=*/true); });
}

CliHost::~CliHost() { exchange_.close_link(); }

void CliHost::Start(Operation op, std::function<void(int)> finished) {
  on_finished_ = std::move(finished);
  RunEvent([this, op] {
    switch (op) {
      case Operation::kCheck: exchange_.Button1Click(); break;
      case Operation::kState: exchange_.Button2Click(); break;
      case Operation::kPrint: exchange_.Button3Click(); break;
      case Operation::kTest: exchange_.Button4Click(); break;
      case Operation::kFeed: exchange_.Button5Click(); break;
      case Operation::kCut: exchange_.Button6Click(); break;
    }
    // A port that did not open ends the run.
    if (!exchange_.flag_port && !exchange_.busy()) Raise(kExitUsage);
  }, /*tick=*/false);
}

void CliHost::Interrupt() {
  timer_.stop();
  exchange_.reset_all_flagi();
  exchange_.close_link();
  Raise(kExitInterrupted);
  Finish();
}

void CliHost::DeliverBytes(const uint8_t* data, size_t count) {
  RunEvent([&] { exchange_.DeliverBytes(data, count); }, /*tick=*/false);
}

void CliHost::RunEvent(const std::function<void()>& event, bool tick) {
  if (finished_) return;
  const Exchange& ex = exchange_;
  const bool was_busy = ex.busy();
  const bool swjaz = ex.flag_swjaz, zapros = ex.flag_zapros, otwet = ex.flag_otwet,
             stroka = ex.flag_stroka;
  std::exception_ptr failure;
  try {
    event();
  } catch (const std::exception& e) {
    Print(e.what());  // what the window would show in its error box
    failure = std::current_exception();
  }

  if (tick) {
    // Only the timeout ends a step on a tick.
    if (was_busy && !ex.busy()) Raise(kExitNoAnswer);
  } else {
    const bool code_ok = ex.otwet_hex.size() >= 10 && ex.otwet_hex.compare(8, 2, "00") == 0;
    if (swjaz && !ex.flag_swjaz && ex.rx_buf[0] != kNAK) Raise(kExitRefused);
    if (otwet && !ex.flag_otwet && !code_ok) Raise(kExitRefused);
    if (stroka && !ex.flag_stroka && !code_ok) Raise(kExitRefused);
    // The print job stopped at an answer to ENQ that was neither NAK nor ACK.
    if (zapros && !ex.busy() && ex.rx_buf[0] != kNAK) Raise(kExitRefused);
  }

  if (!ex.busy()) {
    // Nothing awaits an answer any more: the operation is over. A failure that left the
    // exchange idle means it could not even start.
    if (failure) Raise(kExitUsage);
    Finish();
  } else {
    FlushStatus();
  }
  // A failure inside a delivery goes back to the link's reader, as in the window.
  if (failure && !tick && was_busy) std::rethrow_exception(failure);
}

void CliHost::Raise(int status) { status_ = std::max(status_, status); }

void CliHost::SetStatusPanel(int panel, const std::string& text) {
  // Only the status line is printed; a text the same event replaces is not.
  if (panel == 1) pending_status_ = text;
}

void CliHost::SetTimer1Enabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();  // a fresh period; an enabled timer keeps its own
  }
}

int CliHost::MemoLineCount(Memo memo) {
  return static_cast<int>(memo == Memo::Memo3 ? TestTextCp1251().size() : memo2_.size());
}

std::string CliHost::MemoLine(Memo memo, int index) {
  const auto& lines = memo == Memo::Memo3 ? TestTextCp1251() : memo2_;
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[index] : std::string();
}

void CliHost::AppendMemo1Line(const std::string& text) { Print(text); }

void CliHost::ShowErrorBox(const std::string& text) {
  Print(text);
  Raise(kExitRefused);
}

void CliHost::Print(const std::string& line) {
  FlushStatus();
#ifdef _WIN32
  PutUtf8(line + '\n', out_);  // Unicode on a console (console_win32.cpp)
#else
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
#endif
  std::fflush(out_);
}

void CliHost::FlushStatus() {
  if (!pending_status_) return;
  const std::string text = std::move(*pending_status_);
  pending_status_.reset();
  Print(text);
}

void CliHost::Finish() {
  if (finished_) return;
  finished_ = true;
  FlushStatus();
  timer_.stop();
  if (on_finished_) on_finished_(status_);
}

}  // namespace kront
