#include "cli_host.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "console.h"
#include "port_opener.h"
#include "print_source.h"
#include "test_text.h"
#include "trace_link.h"

namespace kront {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Hex2(int code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(code >> 4) & 0x0F], kDigits[code & 0x0F]};
}

// A step that ended without an answer is named for how it ended.
const char* JsonStepName(const Report& r) {
  if (r.why == Why::kNoAnswer) return "timeout";
  if (r.why == Why::kHangUp) return "hangup";
  return StepName(r.step);
}

std::string Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int ExitStatusFor(const Report& end) {
  int status = kExitOk;
  switch (end.why) {
    case Why::kDone:
    case Why::kBusy:
    case Why::kReplaced:
    case Why::kStopped: break;  // the host that stopped it knows why
    case Why::kErrorCode:
    case Why::kWrongAnswer:
    case Why::kNothingToPrint: status = kExitRefused; break;
    case Why::kNoAnswer:
    case Why::kHangUp: status = kExitNoAnswer; break;
    case Why::kPortFailed: status = kExitUsage; break;
  }
  if (end.failed_line != 0) status = std::max<int>(status, kExitRefused);
  return status;
}

std::string JsonEndLine(Operation op, int exit_status, const char* why) {
  QJsonObject end;
  end["operation"] = OperationName(op);
  end["step"] = "end";
  end["exit"] = exit_status;
  end["why"] = why;
  return Json(end);
}

CliHost::CliHost(PortOpener open_port, DeviceOpener open_device, FILE* out, FILE* err)
    : exchange_(
          *this,
          // Deliveries come through this host, which traces them.
          [this](unsigned port, int32_t baud, Receiver&) { return open_port_(port, baud, *this); },
          open_device ? DeviceOpener([this](const std::string& path, int32_t baud, Receiver&) {
            return open_device_(path, baud, *this);
          })
                      : DeviceOpener()),
      // Why an opening failed goes to `err`, as the window puts it in a tooltip; the exchange
      // shows only its own text.
      open_port_(ReportingFailures(std::move(open_port),
                                   [this](const std::string& reason) { Message(reason); })),
      open_device_(open_device
                       ? ReportingFailures(std::move(open_device),
                                           [this](const std::string& reason) { Message(reason); })
                       : DeviceOpener()),
      out_(out),
      err_(err) {
  timer_.setInterval(1000);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5% early
  connect(&timer_, &QTimer::timeout, this, [this] { Run([this] { exchange_.Timer1Timer(); }); });
  pause_.setSingleShot(true);
  pause_.setInterval(kBusyPauseMs);
  pause_.setTimerType(Qt::PreciseTimer);
  connect(&pause_, &QTimer::timeout, this, [this] { Run([this] { exchange_.BusyTimerTimer(); }); });
  busy_limit_.setSingleShot(true);
  busy_limit_.setInterval(kDefaultBusyLimit);
  connect(&busy_limit_, &QTimer::timeout, this, [this] {
    char text[112];
    std::snprintf(text, sizeof text,
                  "the register stayed busy for %g s (--busy-timeout); the port is closed",
                  busy_limit_.interval() / 1000.0);
    EndEarly(kExitNoAnswer, "busy-timeout", text);
  });
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    const double seconds = deadline_limit_ ? deadline_limit_->count() / 1000.0 : 0;
    char text[96];
    std::snprintf(text, sizeof text, "no result within %g s (--timeout); the port is closed",
                  seconds);
    EndEarly(kExitNoAnswer, "deadline", text);
  });
}

CliHost::~CliHost() = default;

void CliHost::Start(Operation op, std::function<void(int)> finished) {
  op_ = op;
  on_finished_ = std::move(finished);
  if (deadline_limit_) {
    deadline_.start(std::max(*deadline_limit_ - deadline_spent_, std::chrono::milliseconds(0)));
  }
  try {
    switch (op) {
      case Operation::kCheck: exchange_.Button1Click(); break;
      case Operation::kState: exchange_.Button2Click(); break;
      case Operation::kPrint: exchange_.Button3Click(); break;
      case Operation::kTest: exchange_.Button4Click(); break;
      case Operation::kFeed: exchange_.Button5Click(); break;
      case Operation::kCut: exchange_.Button6Click(); break;
    }
  } catch (const std::exception& e) {
    // The port text is no port number, or the first message could not be sent.
    if (json_) {
      QJsonObject o;
      o["operation"] = OperationName(op_);
      o["step"] = "error";
      o["text"] = Q(e.what());
      Print(Json(o));
    }
    Message(e.what());
    if (!exchange_.running()) {
      Raise(kExitUsage);
      Finish(std::nullopt);
    }
  }
}

void CliHost::Interrupt(int status) { EndEarly(status, "interrupt", ""); }

void CliHost::EndEarly(int status, const char* step, const std::string& message) {
  if (finished_) return;
  Raise(status);
  if (!message.empty()) Message(message);
  if (json_) {
    QJsonObject o;
    o["operation"] = OperationName(op_);
    o["step"] = step;
    if (!message.empty()) o["text"] = Q(message);
    Print(Json(o));
  }
  if (exchange_.running()) {
    exchange_.Stop();  // reports the end, which finishes the run
  } else {
    Finish(std::nullopt);
  }
}

void CliHost::Run(const std::function<void()>& event) {
  if (finished_) return;
  try {
    event();
  } catch (const std::exception& e) {
    // A failed send: the step ends by its timeout, as it would in the window.
    Message(e.what());
  }
}

void CliHost::DeliverBytes(const uint8_t* data, size_t count) {
  if (finished_) return;
  if (trace_) trace_->Bytes("rx", data, count);
  try {
    exchange_.DeliverBytes(data, count);
  } catch (const std::exception& e) {
    // A failed send goes back to the link's reader, as in the window; it is said here.
    Message(e.what());
    throw;
  }
}

void CliHost::LinkLost(const std::string& reason) {
  if (finished_) return;
  if (trace_) trace_->Event("hangup");
  exchange_.LinkLost(reason);
}

void CliHost::SetTimer1Enabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();  // a fresh period; an enabled timer keeps its own
  }
}

void CliHost::SetBusyTimerEnabled(bool enabled) {
  if (enabled) {
    pause_.start();
  } else {
    pause_.stop();
  }
}

int CliHost::MemoLineCount(Memo memo) {
  if (memo == Memo::Memo3) return static_cast<int>(TestTextCp1251().size());
  // The file is read as the job goes: the count covers the line due and the one after it.
  return source_ ? source_->Count(due_line_ + first_line_) - first_line_ : 0;
}

std::string CliHost::MemoLine(Memo memo, int index) {
  if (memo == Memo::Memo2) return source_ ? source_->Line(index + first_line_).text : std::string();
  const auto& lines = TestTextCp1251();
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[index] : std::string();
}

void CliHost::ShowErrorBox(const std::string& text) {
  if (json_) {
    QJsonObject o;
    o["operation"] = OperationName(op_);
    o["step"] = "enq";
    o["text"] = Q(text);
    Print(Json(o));
  } else {
    Print(text);
  }
}

CliHost::Place CliHost::PlaceOf(int line) {
  Place place{line, 1};
  if (op_ == Operation::kPrint && source_ && line > 0) {
    const PrintLine& p = source_->Line(line - 1 + first_line_);
    place = {p.file_line, p.part};
  }
  return place;
}

void CliHost::Reported(const Report& r) {
  if (finished_) return;
  if (observer_) observer_(r);
  if (r.step == Step::kEnd) {
    Finish(r);
    return;
  }
  // The line due next: the file is read ahead of it as the job goes.
  if (r.step == Step::kLine) due_line_ = r.again ? r.line - 1 : r.line;
  // A busy register gets --busy-timeout from its first busy answer; any other answer ends
  // the wait.
  if (r.why == Why::kBusy) {
    if (!busy_limit_.isActive()) busy_limit_.start();
  } else {
    busy_limit_.stop();
  }
  const bool failed = r.step == Step::kLine && r.code > 0 && !r.again;
  if (failed && !failed_place_) failed_place_ = PlaceOf(r.line);
  if (r.why == Why::kHangUp && !r.reason.empty()) Message(r.reason);
  EmitStep(r);
}

void CliHost::EmitStep(const Report& r) {
  if (!json_) {
    Print(r.text);
    for (const std::string& line : report_lines_) Print(line);
    report_lines_.clear();
    return;
  }
  report_lines_.clear();
  QJsonObject o;
  o["operation"] = OperationName(op_);
  o["step"] = JsonStepName(r);
  if (!r.text.empty()) o["text"] = Q(r.text);
  if (r.code >= 0) o["code"] = Q(Hex2(r.code));
  if (r.again) o["again"] = true;
  if (r.line > 0) {
    // Where the line came from: its line in the file and, for a wrapped one, which piece.
    const Place place = PlaceOf(r.line);
    o["line"] = static_cast<qint64>(place.line);
    o["part"] = place.part;
  }
  if (r.state) {
    QJsonObject report;
    report["mode"] = Q(r.state->mode);
    report["submode"] = Q(r.state->submode);
    report["date"] = Q(r.state->date);
    report["time"] = Q(r.state->time);
    report["serial"] = Q(r.state->serial);
    o["report"] = report;
  }
  Print(Json(o));
}

void CliHost::EmitEnd(const Report& r) {
  const bool job = op_ == Operation::kPrint || op_ == Operation::kTest;
  const char* of = op_ == Operation::kPrint ? " of the file" : " of the test text";
  auto where = [&](const Place& p) {
    std::string text = "line " + std::to_string(p.line) + of;
    if (p.part > 1) text += ", piece " + std::to_string(p.part);
    return text;
  };
  std::optional<Place> stopped_at;
  if (job && r.stopped_early && r.line > 0) stopped_at = PlaceOf(r.line);
  if (job && r.failed_line != 0) {
    // The first failure, and how far a job that stopped early got, on standard error.
    const Place failed = failed_place_ ? *failed_place_ : PlaceOf(r.failed_line);
    if (!failed_place_) failed_place_ = failed;
    if (r.failed_why == Why::kErrorCode) {
      Message("the first line that failed: " + where(failed) + ": " + r.failed_text);
    }
    if (stopped_at) {
      Message("the job stopped at " + where(*stopped_at) + " (" + WhyName(r.why) + "); " +
              std::to_string(r.lines_sent) + " print lines went out before it");
    }
  }
  if (!json_) return;
  QJsonObject end;
  end["operation"] = OperationName(op_);
  end["step"] = "end";
  end["exit"] = status_;
  end["why"] = WhyName(r.why);
  if (job) {
    end["sent"] = r.lines_sent;
    end["stopped_early"] = r.stopped_early;
    if (stopped_at) {
      end["stopped_line"] = static_cast<qint64>(stopped_at->line);
      end["stopped_part"] = stopped_at->part;
    }
    if (r.failed_line != 0 && failed_place_) {
      QJsonObject failure;
      failure["line"] = static_cast<qint64>(failed_place_->line);
      failure["part"] = failed_place_->part;
      failure["why"] = WhyName(r.failed_why);
      if (r.failed_code >= 0) failure["code"] = Q(Hex2(r.failed_code));
      failure["text"] = Q(r.failed_text);
      end["first_failure"] = failure;
    }
  }
  Print(Json(end));
}

void CliHost::Raise(int status) { status_ = std::max(status_, status); }

void CliHost::Print(const std::string& line) {
  // Unicode on a Windows console, UTF-8 bytes elsewhere.
  const bool written = PutUtf8(line + '\n', out_) && std::fflush(out_) == 0;
  if (!written && !out_errno_) out_errno_ = errno ? errno : EIO;
}

void CliHost::Message(const std::string& text) {
  PutUtf8("kront-cli: " + text + '\n', err_);  // the reasons are Russian
  std::fflush(err_);
}

void CliHost::Finish(const std::optional<Report>& end) {
  if (finished_) return;
  finished_ = true;
  timer_.stop();
  pause_.stop();
  busy_limit_.stop();
  deadline_.stop();
  if (end) Raise(ExitStatusFor(*end));
  // The run's results are worth nothing if they could not be written out.
  if (trace_ && !trace_->ok()) {
    Message("cannot write the trace");
    Raise(kExitUsage);
  }
  if (source_ && !source_->error().empty()) {
    Message(source_->error() + "; the lines after it were not printed");
    Raise(kExitUsage);
  }
  if (end) {
    EmitEnd(*end);
  } else if (json_) {
    Print(JsonEndLine(op_, status_, "stopped"));
  }
  if (out_errno_) {
    Message(std::string("cannot write the standard output: ") + std::strerror(out_errno_));
    Raise(kExitUsage);
  }
  if (on_finished_) on_finished_(status_);
}

}  // namespace kront
