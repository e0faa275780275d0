#pragma once
// The main window Form1 of class TForm1: the two tabs, the menu of sample text files, the
// status bar and Timer1. The window owns the exchange and is its host: it implements the
// window operations, and every button, the timer and the hand-over of received bytes lead
// into the exchange. It also keeps the port settings and loads and saves the text to print.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"
#include "file_dialog.h"
#include "qt_handover.h"
#include "serial_ports.h"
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
  // Why the port did not open, shown when the pointer rests on status panel 1; the whole
  // text of panel 0 where the panel shows it shortened.
  QString StatusPanelToolTip(int panel) const;
  // What the panel shows: its text, or on panel 0 a device path's last part, shortened to fit.
  QString StatusPanelShown(int panel) const;

  // Where the port box's list gets the serial devices present (by default the system).
  using DeviceLister = std::function<QList<SerialDevice>()>;
  void SetDeviceLister(DeviceLister lister) { list_devices_ = std::move(lister); }

  // Shows the "Печать" tab with the text of the file in Memo2, read as "Открыть" reads it, and
  // offers that file at the next "Открыть". Throws std::runtime_error when it cannot be read.
  void OpenFile(const QString& path);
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
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  MemoEdit* MemoOf(Memo memo) const;
  // The memo's print lines: its lines as it shows them, each wrapped to its print command
  // (a "!" line longer than 19 characters goes as several "!" lines).
  const std::vector<std::string>& PrintLines(Memo memo);
  // Sets a box's text as the program does: without its change handler.
  void SetBoxText(QComboBox* box, const std::string& text);
  // Lists the serial devices present: a port number that the system knows gets its name, the
  // other devices follow the numbers, and a stored device that is not present comes last. The
  // box's text stays as it is.
  void ListDevices();
  // The port box's tooltip: its whole text, with the device's name where the list knows it.
  void UpdatePortBoxToolTip();
  // Names the characters of Memo2 that printing it, or storing it in Windows-1251, would not
  // keep, and asks whether to go on; true to go on (also when there is nothing to name).
  bool AskAboutChars(TextUse use);
  // Reads a text file into Memo2 (the one text reader) and says at once what the memo does not
  // show as the file holds it; "Открыть", `kront FILE` and a dropped file all come here.
  void ShowFile(const QString& path);

  std::unique_ptr<Ui::TForm1> ui;
  SettingsStore& settings_;
  QtHandOver hand_over_;
  Exchange exchange_;
  QTimer* Timer1 = nullptr;
  QTimer* busy_timer_ = nullptr;  // the short pause before a busy register is asked again
  std::vector<std::string> print_lines_;  // PrintLines of the memo and revision below
  const MemoEdit* print_lines_of_ = nullptr;
  quint64 print_lines_revision_ = 0;
  QLabel* panels_[2] = {};
  FileDialog open_dialog_{FileDialog::Mode::Open};
  FileDialog save_dialog_{FileDialog::Mode::Save};
  bool program_sets_text_ = false;
  bool painted_ = false;  // the window has been painted once (then it gets its icon)
  int port_numbers_ = 0;  // the port box's items up to the first device
  QString stored_port_;   // the port text read at start, kept in the list when unplugged
  DeviceLister list_devices_ = &PresentSerialDevices;
  QString panel0_text_;       // panel 0's whole text, which the panel may show shortened
  std::string open_failure_;  // why the last opening failed, until panel 1 shows it
  // The encoding "Сохранить" writes: that of the file last loaded, Windows-1251 before one is.
  TextEncoding text_encoding_ = TextEncoding::kWindows1251;
};

}  // namespace kront
