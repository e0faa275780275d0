#include "cli_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "port_opener.h"
#include "print_source.h"
#include "test_text.h"
#include "trace_link.h"
#ifdef _WIN32
#include "console_win32.h"
#endif

namespace kront {
namespace {

// The state report's lines under the names a script reads them by, with the label each line
// begins with.
constexpr struct {
  const char* name;
  const char* label;
} kReportFields[] = {
    {"mode", "Режим ФР -"}, {"submode", "Подрежим ФР -"}, {"date", "Дата  "},
    {"time", "Время  "},    {"serial", "Заводской номер  "},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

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

CliHost::CliHost(PortOpener open_port, DeviceOpener open_device, FILE* out, FILE* err)
    : exchange_(*this,
                // Deliveries come through this host, which then looks at the exchange.
                [this](unsigned port, int32_t baud, Receiver&) { return open_port_(port, baud, *this); },
                open_device ? DeviceOpener([this](const std::string& path, int32_t baud, Receiver&) {
                  return open_device_(path, baud, *this);
                })
                            : DeviceOpener()),
      // Why an opening failed goes to `err`, as the window puts it in a tooltip; the exchange
      // shows only its own text.
      open_port_(ReportingFailures(std::move(open_port), [this](const std::string& reason) { Message(reason); })),
      open_device_(open_device ? ReportingFailures(std::move(open_device),
                                                   [this](const std::string& reason) { Message(reason); })
                               : DeviceOpener()),
      out_(out),
      err_(err) {
  timer_.setInterval(1000);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5% early
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  pause_.setSingleShot(true);
  pause_.setInterval(kBusyPause);
  connect(&pause_, &QTimer::timeout, this, [this] { ReleaseHeld(); });
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    const double seconds = deadline_limit_ ? deadline_limit_->count() / 1000.0 : 0;
    char text[96];
    std::snprintf(text, sizeof text, "no result within %g s (--timeout); the port is closed",
                  seconds);
    Abandon(kExitNoAnswer, "deadline", text);
  });
}

CliHost::~CliHost() { exchange_.close_link(); }

void CliHost::Start(Operation op, std::function<void(int)> finished) {
  op_ = op;
  on_finished_ = std::move(finished);
  if (deadline_limit_) {
    deadline_.start(std::max(*deadline_limit_ - deadline_spent_, std::chrono::milliseconds(0)));
  }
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

void CliHost::Interrupt() { Abandon(kExitInterrupted, "interrupt", ""); }

void CliHost::Abandon(int status, const std::string& step, const std::string& message) {
  if (finished_) return;
  timer_.stop();
  pause_.stop();
  held_.clear();
  exchange_.reset_all_flagi();
  exchange_.close_link();
  if (!message.empty()) Message(message);
  if (json_) Emit({step, message, {}, {}, {}});
  Raise(status);
  Finish();
}

void CliHost::DeliverBytes(const uint8_t* data, size_t count) {
  if (finished_) return;
  if (trace_) trace_->Bytes("rx", data, count);
  // A busy register answers ENQ with ACK and is asked again at once: give it a pause first.
  // What comes meanwhile waits behind, in order.
  const bool busy_answer = exchange_.flag_zapros && exchange_.rx_count == 0 && count > 0 &&
                           data[0] == kACK;
  if (busy_answer && held_.empty() && observer_) observer_({"busy", {}, {}, {}, 0, 0, false});
  if (!held_.empty() || busy_answer) {
    held_.emplace_back(data, data + count);
    if (!pause_.isActive()) pause_.start();
    return;
  }
  RunEvent([&] { exchange_.DeliverBytes(data, count); }, /*tick=*/false);
}

void CliHost::ReleaseHeld() {
  pause_.stop();
  while (!held_.empty() && !finished_) {
    const std::vector<uint8_t> chunk = std::move(held_.front());
    held_.pop_front();
    try {
      RunEvent([&] { exchange_.DeliverBytes(chunk.data(), chunk.size()); }, /*tick=*/false);
    } catch (const std::exception&) {
      // A failed send: there is no reader to carry it back to here; it has been shown, and
      // the step ends by its timeout as it would in the window.
    }
  }
}

void CliHost::Tick() {
  if (!held_.empty()) {
    // The answer came before this tick: it counts, as it would have without the pause. If
    // it starts a fresh period of Timer1, this tick belongs to the old one.
    const unsigned periods = timer_periods_;
    ReleaseHeld();
    if (timer_periods_ != periods) return;
  }
  RunEvent([this] { exchange_.Timer1Timer(); }, /*tick=*/true);
}

void CliHost::RunEvent(const std::function<void()>& event, bool tick) {
  if (finished_) return;
  const Exchange& ex = exchange_;
  const bool was_busy = ex.busy();
  const bool swjaz = ex.flag_swjaz, zapros = ex.flag_zapros, otwet = ex.flag_otwet,
             stroka = ex.flag_stroka;
  const int line_index = ex.line_index;
  std::exception_ptr failure;
  std::string failure_text;
  try {
    event();
  } catch (const std::exception& e) {
    failure_text = e.what();  // what the window would show in its error box
    failure = std::current_exception();
  }

  Record record;
  const bool printing = op_ == Operation::kPrint || op_ == Operation::kTest;
  if (tick) {
    // Only the timeout ends a step on a tick.
    if (was_busy && !ex.busy()) {
      Raise(kExitNoAnswer);
      record.step = "timeout";
      record.reply_awaited = otwet || stroka;
      if (printing && (zapros || stroka)) record.print_line = line_index;
    }
  } else {
    const bool code_ok = ex.otwet_hex.size() >= 10 && ex.otwet_hex.compare(8, 2, "00") == 0;
    if (!was_busy) {
      record.step = "open";
    } else if (swjaz && !ex.flag_swjaz) {
      record.step = "link";
      if (ex.rx_buf[0] != kNAK) Raise(kExitRefused);
    } else if ((otwet && !ex.flag_otwet) || (stroka && !ex.flag_stroka)) {
      record.step = otwet ? "reply" : "line";
      if (ex.otwet_hex.size() >= 10) record.code = ex.otwet_hex.substr(8, 2);
      if (stroka) record.print_line = line_index;
      if (!code_ok) Raise(kExitRefused);
    } else if (zapros && !ex.busy()) {
      // The print job stopped at an answer to ENQ that was neither NAK nor ACK, or found
      // nothing to print.
      record.step = "enq";
      if (ex.rx_buf[0] != kNAK) Raise(kExitRefused);
    }
  }

  if (!record.step.empty()) {
    if (status_text_) record.text = *status_text_;
    Observe(record);
  }
  if (status_text_) {
    record.text = std::move(*status_text_);
    record.report = std::move(report_);
    Emit(record);
  } else if (!report_.empty()) {
    record.report = std::move(report_);
    Emit(record);
  }
  for (const std::string& box : boxes_) Emit({record.step, box, {}, {}, {}});
  if (failure) {
    Observe({"error", failure_text, {}, {}, {}});
    Emit({"error", failure_text, {}, {}, {}});
  }
  status_text_.reset();
  report_.clear();
  boxes_.clear();

  // Nothing awaits an answer any more: the operation is over. A failure that left the
  // exchange idle means it could not even start.
  if (!ex.busy()) {
    if (failure) Raise(kExitUsage);
    Finish();
  }
  // A failure inside a delivery goes back to the link's reader, as in the window.
  if (failure && !tick && was_busy) std::rethrow_exception(failure);
}

void CliHost::Raise(int status) { status_ = std::max(status_, status); }

void CliHost::SetStatusPanel(int panel, const std::string& text) {
  // Only the status line is printed; a text the same event replaces is not.
  if (panel == 1) status_text_ = text;
}

void CliHost::SetTimer1Enabled(bool enabled) {
  if (!enabled) {
    if (timer_.isActive()) ++timer_periods_;
    timer_.stop();
  } else if (!timer_.isActive()) {
    ++timer_periods_;
    timer_.start();  // a fresh period; an enabled timer keeps its own
  }
}

int CliHost::MemoLineCount(Memo memo) {
  if (memo == Memo::Memo3) return static_cast<int>(TestTextCp1251().size());
  // The file is read as the job goes: the count covers the line due and the one after it.
  return source_ ? source_->Count(exchange_.line_index + first_line_) - first_line_ : 0;
}

std::string CliHost::MemoLine(Memo memo, int index) {
  if (memo == Memo::Memo2) return source_ ? source_->Line(index + first_line_).text : std::string();
  const auto& lines = TestTextCp1251();
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[index] : std::string();
}

void CliHost::AppendMemo1Line(const std::string& text) { report_.push_back(text); }

void CliHost::ShowErrorBox(const std::string& text) {
  boxes_.push_back(text);
  Raise(kExitRefused);
}

void CliHost::Emit(const Record& r) {
  if (!json_) {
    if (!r.text.empty() || r.report.empty()) Print(r.text);
    for (const std::string& line : r.report) Print(line);
    return;
  }
  QJsonObject o;
  o["operation"] = OperationName(op_);
  o["step"] = Q(r.step);
  if (!r.text.empty()) o["text"] = Q(r.text);
  if (!r.code.empty()) o["code"] = Q(r.code);
  if (r.print_line) {
    // Where the line came from: its line in the file and, for a wrapped one, which piece.
    int64_t file_line = *r.print_line + 1;
    int part = 1;
    if (op_ == Operation::kPrint && source_) {
      const PrintLine& line = source_->Line(*r.print_line + first_line_);
      file_line = line.file_line;
      part = line.part;
    }
    o["line"] = static_cast<qint64>(file_line);
    o["part"] = part;
  }
  if (!r.report.empty()) {
    QJsonObject report;
    for (size_t k = 0; k < r.report.size(); ++k) {
      std::string value = r.report[k];
      const char* name = k < std::size(kReportFields) ? kReportFields[k].name : nullptr;
      if (!name) continue;
      if (value.rfind(kReportFields[k].label, 0) == 0) value.erase(0, std::strlen(kReportFields[k].label));
      report[name] = Q(value);
    }
    o["report"] = report;
  }
  Print(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
}

void CliHost::Observe(const Record& r) {
  if (!observer_) return;
  StepOutcome outcome{r.step, r.text, r.code, {}, 0, 0, r.reply_awaited};
  if (r.print_line && op_ == Operation::kPrint && source_) {
    outcome.print_line = *r.print_line + first_line_;
    const PrintLine& line = source_->Line(*outcome.print_line);
    outcome.file_line = line.file_line;
    outcome.part = line.part;
  } else {
    outcome.print_line = r.print_line;
  }
  observer_(outcome);
}

void CliHost::Print(const std::string& line) {
#ifdef _WIN32
  // Unicode on a console (console_win32.cpp), UTF-8 bytes elsewhere.
  const bool written = PutUtf8(line + '\n', out_) && std::fflush(out_) == 0;
#else
  const bool written =
      std::fputs(line.c_str(), out_) >= 0 && std::fputc('\n', out_) != EOF && std::fflush(out_) == 0;
#endif
  if (!written && !out_errno_) out_errno_ = errno ? errno : EIO;
}

void CliHost::Message(const std::string& text) {
#ifdef _WIN32
  PutUtf8("kront-cli: " + text + '\n', err_);  // the reasons are Russian
#else
  std::fprintf(err_, "kront-cli: %s\n", text.c_str());
#endif
  std::fflush(err_);
}

void CliHost::Finish() {
  if (finished_) return;
  finished_ = true;
  timer_.stop();
  pause_.stop();
  deadline_.stop();
  if (json_) {
    QJsonObject end;
    end["operation"] = OperationName(op_);
    end["step"] = "end";
    end["exit"] = status_;
    Print(QJsonDocument(end).toJson(QJsonDocument::Compact).toStdString());
  }
  // The run's results are worth nothing if they could not be written out.
  if (out_errno_) {
    Message(std::string("cannot write the standard output: ") + std::strerror(out_errno_));
    Raise(kExitUsage);
  }
  if (trace_ && !trace_->ok()) {
    Message("cannot write the trace");
    Raise(kExitUsage);
  }
  if (source_ && !source_->error().empty()) {
    Message(source_->error() + "; the lines after it were not printed");
    Raise(kExitUsage);
  }
  if (on_finished_) on_finished_(status_);
}

}  // namespace kront
