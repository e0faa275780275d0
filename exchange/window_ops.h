#pragma once
// The window operations: everything the exchange needs of its host. The Qt window, the
// command line and the tests' fake window each implement this interface; nothing else of
// the host reaches the exchange.

#include <string>

#include "report.h"

namespace kront {

// The two memos whose lines the print job reads.
enum class Memo {
  Memo2,  // the user's text on the "Печать" tab
  Memo3,  // the hidden built-in test text
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Text of status panel 0 or 1 (UTF-8).
  virtual void SetStatusPanel(int panel, const std::string& text) = 0;

  // Enables or disables Timer1 (1000 ms). Enabling a disabled timer starts a fresh period;
  // enabling an enabled one leaves its running period alone; disabling stops the ticks.
  virtual void SetTimer1Enabled(bool enabled) = 0;

  // The current text of the port box ComboBox1 (UTF-8).
  virtual std::string PortBoxText() = 0;

  // The value of the line-count box SpinEdit1.
  virtual int SpinEdit1Value() = 0;

  // Number of lines of a memo as it displays them (wrapped lines count as several; the empty
  // line after a final line break does not count), and line `index` as Windows-1251 bytes.
  virtual int MemoLineCount(Memo memo) = 0;
  virtual std::string MemoLine(Memo memo, int index) = 0;

  // Appends a line at the end of Memo1 (UTF-8).
  virtual void AppendMemo1Line(const std::string& text) = 0;

  // A modal error box with the text and one OK button; returns when it is closed.
  virtual void ShowErrorBox(const std::string& text) = 0;

  // The short timer of a print job whose register is busy: enabling starts one period of
  // 100 ms (kBusyPause), after which the host calls the exchange's BusyTimerTimer once;
  // disabling cancels a period that has not run out.
  virtual void SetBusyTimerEnabled(bool enabled) = 0;

  // What happened: called once when a step ends and once when an operation ends.
  virtual void Reported(const Report& report) = 0;
};

}  // namespace kront
