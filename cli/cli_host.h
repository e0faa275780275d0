#pragma once
// The command line's host of the exchange: it plays the window's part (status texts become
// output lines, Timer1 is a QTimer, the memos are the file's lines or the test text), runs one
// operation and works out the exit status from how each step of the exchange ended.

#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"

namespace kront {

// Exit statuses of kront-cli.
enum ExitStatus {
  kExitOk = 0,        // every step answered, every reply with error code 00
  kExitRefused = 1,   // the register answered, but not as hoped
  kExitUsage = 2,     // bad usage, unreadable file, port not opened
  kExitNoAnswer = 3,  // a step timed out
  kExitInterrupted = 130,
};

enum class Operation { kCheck, kState, kFeed, kCut, kPrint, kTest };

class CliHost : public QObject, public WindowOps, public Receiver {
 public:
  // `open_port` opens the device for a port number, `open_device` one named by its path; the
  // host puts itself between the link and the exchange so that it sees the end of every
  // delivery.
  CliHost(PortOpener open_port, FILE* out, DeviceOpener open_device = {});
  ~CliHost() override;

  Exchange& exchange() { return exchange_; }
  void SetMemo2(std::vector<std::string> lines) { memo2_ = std::move(lines); }
  void SetFeedLines(int lines) { feed_lines_ = lines; }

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
  // Runs one event of the exchange (the start, a tick, a delivery), then prints what it
  // showed, judges how its step ended and finishes when the exchange is idle.
  void RunEvent(const std::function<void()>& event, bool tick);
  void Raise(int status);
  void Print(const std::string& line);
  void FlushStatus();
  void Finish();

  Exchange exchange_;
  PortOpener open_port_;
  DeviceOpener open_device_;
  FILE* out_;
  QTimer timer_;
  std::vector<std::string> memo2_;
  int feed_lines_ = 5;
  std::optional<std::string> pending_status_;
  int status_ = kExitOk;
  bool finished_ = false;
  std::function<void(int)> on_finished_;
};

}  // namespace kront
