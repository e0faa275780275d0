#pragma once
// The command line's host of the exchange: it plays the window's part (status texts become
// output lines, Timer1 is a QTimer, the memos are the file's print lines or the test text),
// runs one operation and works out the exit status from how each step of the exchange ended.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"

namespace kront {

class PrintSource;
class Trace;
struct PrintLine;

// Exit statuses of kront-cli.
enum ExitStatus {
  kExitOk = 0,        // every step answered, every reply with error code 00
  kExitRefused = 1,   // the register answered, but not as hoped
  kExitUsage = 2,     // bad usage, unreadable file, port not opened, output not written
  kExitNoAnswer = 3,  // a step timed out, or the run its deadline
  kExitInterrupted = 130,
};

enum class Operation { kCheck, kState, kFeed, kCut, kPrint, kTest };

// How one step of the operation ended, for a host built on this one (the printer backend).
struct StepOutcome {
  std::string step;  // as --json names it: "open", "line", "timeout", ...; "busy" when the
                     // register answered ENQ with ACK and is asked again after a pause
  std::string text;  // the status text it showed
  std::string code;  // the reply's error code, when a reply completed
  std::optional<int> print_line;  // the print line it was about, counted from the source's start
  int64_t file_line = 0;          // that line's line in the file (from 1) and piece (from 1)
  int part = 0;
  bool reply_awaited = false;  // a timeout that came while the line's frame awaited its reply
};

// The name of an operation, as the command line and its JSON output call it.
const char* OperationName(Operation op);

// How long the host waits before it asks a busy register (one that answered ENQ with ACK)
// again, instead of asking at once and keeping both sides spinning.
inline constexpr std::chrono::milliseconds kBusyPause{100};

class CliHost : public QObject, public WindowOps, public Receiver {
 public:
  // `open_port` opens the device for a port number, `open_device` one named by its path (or
  // nothing: a port text is then always a number); the host puts itself between the link and
  // the exchange so that it sees the end of every delivery, and says on `err` why an opening
  // failed. Output lines go to `out`, messages to `err`.
  CliHost(PortOpener open_port, DeviceOpener open_device, FILE* out, FILE* err = stderr);
  ~CliHost() override;

  Exchange& exchange() { return exchange_; }
  // The print job's lines (kPrint); the source must outlive the run. The job begins at print
  // line `first` of the source: the lines before it were printed by an earlier run.
  void SetPrintSource(PrintSource* source, int first = 0) {
    source_ = source;
    first_line_ = first;
  }
  // Called when a step ends, before its output is written.
  void SetStepObserver(std::function<void(const StepOutcome&)> observer) {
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

  // Starts the operation; `finished` is called once with the exit status.
  void Start(Operation op, std::function<void(int)> finished);
  // Abandons the operation (Ctrl-C): closes the link.
  void Interrupt();

  // WindowOps
  void SetStatusPanel(int panel, const std::string& text) override;
  void SetTimer1Enabled(bool enabled) override;
  std::string PortBoxText() override { return exchange_.port_text; }
  int SpinEdit1Value() override { return feed_lines_; }
  int MemoLineCount(Memo memo) override;
  std::string MemoLine(Memo memo, int index) override;
  void AppendMemo1Line(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;

  // Receiver: what the link delivers passes through here to the exchange.
  void ResetRxPos() override { exchange_.ResetRxPos(); }
  void DeliverBytes(const uint8_t* data, size_t count) override;

 private:
  // What one step showed: its status text, the state report, an error box.
  struct Record {
    std::string step;
    std::string text;
    std::string code;                  // the reply's error code, when a reply completed
    std::optional<int> print_line;     // index of the print line the step was about
    std::vector<std::string> report;   // the state report's lines
    bool reply_awaited = false;        // a timeout while a command's reply was awaited
  };

  // Runs one event of the exchange (the start, a tick, a delivery), then prints what it
  // showed, judges how its step ended and finishes when the exchange is idle.
  void RunEvent(const std::function<void()>& event, bool tick);
  void Tick();
  void ReleaseHeld();
  void Abandon(int status, const std::string& step, const std::string& message);
  void Raise(int status);
  void Emit(const Record& record);
  void Observe(const Record& record);
  void Print(const std::string& line);
  void Message(const std::string& text);
  void Finish();

  Exchange exchange_;
  PortOpener open_port_;
  DeviceOpener open_device_;
  FILE* out_;
  FILE* err_;
  Operation op_ = Operation::kCheck;
  QTimer timer_;
  unsigned timer_periods_ = 0;  // counts starts and stops of Timer1
  QTimer pause_;
  QTimer deadline_;
  std::optional<std::chrono::milliseconds> deadline_limit_;
  std::chrono::milliseconds deadline_spent_{0};
  std::deque<std::vector<uint8_t>> held_;  // deliveries kept back while a busy register rests
  PrintSource* source_ = nullptr;
  int first_line_ = 0;
  std::function<void(const StepOutcome&)> observer_;
  Trace* trace_ = nullptr;
  bool json_ = false;
  int feed_lines_ = 5;
  // What the event being run has shown so far.
  std::optional<std::string> status_text_;
  std::vector<std::string> report_;
  std::vector<std::string> boxes_;
  int status_ = kExitOk;
  int out_errno_ = 0;  // the first failure to write the output
  bool finished_ = false;
  std::function<void(int)> on_finished_;
};

}  // namespace kront
