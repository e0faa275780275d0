#pragma once
// The command line's host of the exchange: it plays the window's part (Timer1 and the short
// timer of a busy register are QTimers, the memos are the file's print lines or the test
// text), runs one operation and takes what to print and the exit status from the exchange's
// reports.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"

namespace kront {

class PrintSource;
class Trace;

// Exit statuses of kront-cli.
enum ExitStatus {
  kExitOk = 0,             // every step answered, every reply with error code 00
  kExitRefused = 1,        // the register answered, but not as hoped
  kExitUsage = 2,          // bad usage, unreadable file, port not opened, output not written
  kExitNoAnswer = 3,       // a step timed out, the link hung up, the run ran past a time limit
  kExitInterrupted = 130,  // Ctrl-C; a lost session 129, SIGTERM 143 (console.h)
};

// The exit status that an operation's end report calls for.
int ExitStatusFor(const Report& end);

// The last JSON object of a run that ended before the exchange could (an unreadable file,
// --timeout while reading the input): {"operation":…,"step":"end","exit":…,"why":…}.
std::string JsonEndLine(Operation op, int exit_status, const char* why);

// How long a busy register may keep answering ENQ with ACK before kront-cli gives up.
inline constexpr std::chrono::seconds kDefaultBusyLimit{30};

class CliHost : public QObject, public WindowOps, public Receiver {
 public:
  // `open_port` opens the device for a port number, `open_device` one named by its path (or
  // nothing: a port text is then always a number); the host puts itself between the link and
  // the exchange so that received bytes can be traced, and says on `err` why an opening
  // failed. Output lines go to `out`, messages to `err`.
  CliHost(PortOpener open_port, DeviceOpener open_device, FILE* out, FILE* err = stderr);
  ~CliHost() override;

  Exchange& exchange() { return exchange_; }
  // The print job's lines (kPrint); the source must outlive the run. The job begins at print
  // line `first` of the source (from 0): the lines before it were printed by an earlier run.
  // The reports count the job's lines from 1 at `first`.
  void SetPrintSource(PrintSource* source, int first = 0) {
    source_ = source;
    first_line_ = first;
  }
  // Called with every report of the exchange before the host acts on it (a host built on
  // this one, the printer backend, takes its results from them too).
  void SetReportObserver(std::function<void(const Report&)> observer) {
    observer_ = std::move(observer);
  }
  void SetFeedLines(int lines) { feed_lines_ = lines; }
  // One JSON object a line for every step instead of the plain texts.
  void SetJson(bool json) { json_ = json; }
  // Received bytes go into the trace as they are delivered.
  void SetTrace(Trace* trace) { trace_ = trace; }
  // Ends the whole run `limit` after its start, of which `spent` went before the host began
  // (exit status 3, the port closed).
  void SetDeadline(std::chrono::milliseconds limit, std::chrono::milliseconds spent) {
    deadline_limit_ = limit;
    deadline_spent_ = spent;
  }
  // Gives up when the register stays busy this long (exit status 3).
  void SetBusyLimit(std::chrono::milliseconds limit) { busy_limit_.setInterval(limit); }

  // Starts the operation; `finished` is called once with the exit status.
  void Start(Operation op, std::function<void(int)> finished);
  // Abandons the operation (Ctrl-C and the like): closes the link, ends with `status`.
  void Interrupt(int status = kExitInterrupted);

  // WindowOps
  void SetStatusPanel(int, const std::string&) override {}  // the reports carry the texts
  void SetTimer1Enabled(bool enabled) override;
  std::string PortBoxText() override { return exchange_.port_text; }
  int SpinEdit1Value() override { return feed_lines_; }
  int MemoLineCount(Memo memo) override;
  std::string MemoLine(Memo memo, int index) override;
  void AppendMemo1Line(const std::string& text) override { report_lines_.push_back(text); }
  void ShowErrorBox(const std::string& text) override;
  void SetBusyTimerEnabled(bool enabled) override;
  void Reported(const Report& report) override;

  // Receiver: what the link delivers passes through here to the exchange.
  void ResetRxPos() override { exchange_.ResetRxPos(); }
  void DeliverBytes(const uint8_t* data, size_t count) override;
  void LinkLost(const std::string& reason) override;

 private:
  // Where print line `line` (from 1) came from: its file line and piece.
  struct Place {
    int64_t line = 0;
    int part = 1;
  };
  Place PlaceOf(int line);
  // Runs an event of the host (a tick, a pause, the start) that may fail on a send.
  void Run(const std::function<void()>& event);
  void EndEarly(int status, const char* step, const std::string& message);
  void Raise(int status);
  void EmitStep(const Report& r);
  void EmitEnd(const Report& r);
  void Print(const std::string& line);
  void Message(const std::string& text);
  void Finish(const std::optional<Report>& end);

  Exchange exchange_;
  PortOpener open_port_;
  DeviceOpener open_device_;
  FILE* out_;
  FILE* err_;
  Operation op_ = Operation::kCheck;
  QTimer timer_;
  QTimer pause_;
  QTimer busy_limit_;
  QTimer deadline_;
  std::optional<std::chrono::milliseconds> deadline_limit_;
  std::chrono::milliseconds deadline_spent_{0};
  PrintSource* source_ = nullptr;
  int first_line_ = 0;
  std::function<void(const Report&)> observer_;
  Trace* trace_ = nullptr;
  bool json_ = false;
  int feed_lines_ = 5;
  std::vector<std::string> report_lines_;  // the state report's lines, printed with its step
  std::optional<Place> failed_place_;      // where the job's first failed line came from
  int due_line_ = 0;                       // index of the print line due next
  int status_ = kExitOk;
  int out_errno_ = 0;  // the first failure to write the output
  bool finished_ = false;
  std::function<void(int)> on_finished_;
};

}  // namespace kront
