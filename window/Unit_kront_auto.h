#pragma once
// The main window Form1 of class TForm1: the two tabs, the menu of sample text files, the
// status bar and Timer1. The window owns the exchange and is its host: it implements the
// window operations, and every button, the timer and the hand-over of received bytes lead
// into the exchange. It also keeps the port settings and loads and saves the text to print.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"
#include "file_dialog.h"
#include "qt_handover.h"
#include "text_reader.h"
#include "window_ops.h"

class QComboBox;
class QLabel;
class QTimer;

namespace Ui {
class TForm1;
}

namespace kront {

class MemoEdit;
class SettingsStore;

class TForm1 : public QMainWindow, public WindowOps {
  Q_OBJECT

 public:
  // The window keeps `settings` for its whole life. Without an opener it opens the serial
  // port that the settings name for the chosen port number. A port text that is a device path
  // opens that device.
  explicit TForm1(SettingsStore& settings, PortOpener open_port = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  Exchange& exchange() { return exchange_; }
  FileDialog& OpenDialog1() { return open_dialog_; }
  FileDialog& SaveDialog1() { return save_dialog_; }
  QString StatusPanelText(int panel) const;
  // Why the port did not open, shown when the pointer rests on status panel 1.
  QString StatusPanelToolTip(int panel) const;
  bool Timer1Enabled() const;

  // --- Window operations of the exchange ---
  void SetStatusPanel(int panel, const std::string& text) override;
  void SetTimer1Enabled(bool enabled) override;
  std::string PortBoxText() override;
  int SpinEdit1Value() override;
  int MemoLineCount(Memo memo) override;
  std::string MemoLine(Memo memo, int index) override;
  void AppendMemo1Line(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  void SetBusyTimerEnabled(bool enabled) override;
  void Reported(const Report& report) override;

  // --- Handlers of the window's own events ---
  void FormShow();
  void FormClose();
  void ComboBox1Change();
  void ComboBox2Change();
  void N2Click();
  void N3Click();
  // "Печать": asks first when Memo2 holds what the register cannot print as it stands.
  void PrintMemo2();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  MemoEdit* MemoOf(Memo memo) const;
  // The memo's print lines: its lines as it shows them, each wrapped to its print command
  // (a "!" line longer than 19 characters goes as several "!" lines).
  const std::vector<std::string>& PrintLines(Memo memo);
  // Sets a box's text as the program does: without its change handler.
  void SetBoxText(QComboBox* box, const std::string& text);
  // Lists the serial devices present after the port numbers, and a stored device that is not.
  void ListDevices();
  // Names the characters of Memo2 that printing it, or storing it in Windows-1251, would not
  // keep, and asks whether to go on; true to go on (also when there is nothing to name).
  bool AskAboutChars(TextUse use);

  std::unique_ptr<Ui::TForm1> ui;
  SettingsStore& settings_;
  QtHandOver hand_over_;
  Exchange exchange_;
  QTimer* Timer1 = nullptr;
  QTimer* busy_timer_ = nullptr;  // the short pause before a busy register is asked again
  std::vector<std::string> print_lines_;
  QLabel* panels_[2] = {};
  FileDialog open_dialog_{FileDialog::Mode::Open};
  FileDialog save_dialog_{FileDialog::Mode::Save};
  bool program_sets_text_ = false;
  int port_numbers_ = 0;      // the port box's items up to the first device
  std::string open_failure_;  // why the last opening failed, until panel 1 shows it
  // The encoding "Сохранить" writes: that of the file last loaded, Windows-1251 before one is.
  TextEncoding text_encoding_ = TextEncoding::kWindows1251;
};

}  // namespace kront
