#include "Unit_kront_auto.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "application.h"
#include "memo_edit.h"
#include "port_box.h"
#include "port_opener.h"
#include "serial_ports.h"
#include "settings_store.h"
#include "test_text.h"
#include "text_file.h"
#include "ui_Unit_kront_auto.h"
#include "wrap.h"

namespace kront {
namespace {

constexpr int kTimer1Interval = 1000;  // ms
constexpr int kClientWidth = 567;
constexpr int kPagesHeight = 454;
constexpr int kStatusBarHeight = 19;
constexpr int kPanel0Width = 60;

QString Qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), utf8.size()); }

// The port box keeps a device's readable name here; its text stays the device path.
constexpr int kDeviceNameRole = Qt::UserRole + 1;
constexpr int kMostVisibleItems = 30;

// Shows a device in the port box's list as its path and its name. The item's text, which the
// box takes when the item is chosen and which is stored, stays the path.
class PortItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString name = index.data(kDeviceNameRole).toString();
    if (!name.isEmpty()) option->text += QStringLiteral(" — ") + name;
  }
};

// Enter on a push button that has the keyboard focus presses it, as Space does: operators
// used to Windows press Enter.
class EnterPressesButton : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!enter || button == nullptr || key->isAutoRepeat() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return false;
    }
    button->click();
    return true;
  }
};

}  // namespace

TForm1::TForm1(SettingsStore& settings, PortOpener open_port, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TForm1>()),
      settings_(settings),
      exchange_(
          *this,
          ReportingFailures(open_port ? std::move(open_port) : MakePortOpener(settings, hand_over_),
                            [this](const std::string& reason) { open_failure_ = reason; }),
          ReportingFailures(MakeDeviceOpener(hand_over_),
                            [this](const std::string& reason) { open_failure_ = reason; })) {
  ui->setupUi(this);
  port_numbers_ = ui->ComboBox1->count();
  ui->ComboBox1->setItemDelegate(new PortItemDelegate(ui->ComboBox1));
  // The devices present are read when the list drops down, each time: reading them (udev,
  // sysfs, the registry) is kept off the way to the window's first paint, and an adapter
  // plugged in later is listed without a restart.
  connect(ui->ComboBox1, &PortBox::aboutToShowPopup, this, Guarded([this] { ListDevices(); }));
  // A fixed single border with minimise and close, and no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  // The window's font, and that of every control without one of its own. The two memos that
  // are printed use the fixed-width font, so their lines wrap the same on every machine.
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  ui->Memo2->UseFixedFont();
  ui->Memo3->UseFixedFont();
  // Labels take the size of their text in the window's font, from the given top left corner.
  for (QLabel* label : {ui->Label42, ui->Label43, ui->Label1}) label->adjustSize();

  // The client area below the menu bar: the pages and the status bar, at a fixed size.
  ui->ClientArea->setFixedSize(kClientWidth, kPagesHeight);
  ui->StatusBar1->setFixedHeight(kStatusBarHeight);
  for (int i = 0; i < 2; ++i) {
    panels_[i] = new QLabel(ui->StatusBar1);
    panels_[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[i]->setMinimumWidth(0);
  }
  panels_[0]->setFixedWidth(kPanel0Width);
  ui->StatusBar1->addWidget(panels_[0], 0);
  ui->StatusBar1->addWidget(panels_[1], 1);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  ui->PageControl1->setCurrentWidget(ui->TabSheet1);
  // The hidden test text, every line ended, so that its last empty lines count.
  std::string test_text;
  for (const std::string& line : TestTextUtf8()) test_text += line + '\n';
  ui->Memo3->SetText(Qs(test_text));

  exchange_.operator_password = settings_.OperatorPassword();

  // The events of the window and the handlers they call, each entered through the one
  // boundary that shows what a handler lets fail.
  connect(ui->ComboBox1, &QComboBox::editTextChanged, this, Guarded([this] {
            UpdatePortBoxToolTip();
            if (!program_sets_text_) ComboBox1Change();
          }));
  connect(ui->ComboBox2, &QComboBox::editTextChanged, this, Guarded([this] {
            if (!program_sets_text_) ComboBox2Change();
          }));
  const std::pair<QPushButton*, std::function<void()>> buttons[] = {
      {ui->Button1, [this] { exchange_.Button1Click(); }},
      {ui->Button2, [this] { exchange_.Button2Click(); }},
      {ui->Button3, [this] { PrintMemo2(); }},
      {ui->Button4, [this] { exchange_.Button4Click(); }},
      {ui->Button5, [this] { exchange_.Button5Click(); }},
      {ui->Button6, [this] { exchange_.Button6Click(); }},
  };
  auto* enter = new EnterPressesButton(this);
  for (const auto& [button, click] : buttons) {
    connect(button, &QPushButton::clicked, this, Guarded(click));
    button->installEventFilter(enter);
  }
  // A text file dropped on Memo2 is opened as "Открыть" opens one, once the drop has ended.
  ui->Memo2->AcceptFileDrops();
  connect(
      ui->Memo2, &MemoEdit::fileDropped, this,
      [this](const QString& path) { RunHandler([this, path] { OpenFile(path); }); },
      Qt::QueuedConnection);
  // The menu items run once their menu has closed, so their dialogs open over a quiet window.
  connect(ui->N2, &QAction::triggered, this, Guarded([this] { N2Click(); }), Qt::QueuedConnection);
  connect(ui->N3, &QAction::triggered, this, Guarded([this] { N3Click(); }), Qt::QueuedConnection);

  // Timer1 is created running; showing the window stops it before its first tick.
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1Interval);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may tick up to 5% early
  connect(Timer1, &QTimer::timeout, this, Guarded([this] { exchange_.Timer1Timer(); }));
  Timer1->start();
  busy_timer_ = new QTimer(this);
  busy_timer_->setSingleShot(true);
  busy_timer_->setInterval(kBusyPauseMs);
  busy_timer_->setTimerType(Qt::PreciseTimer);
  connect(busy_timer_, &QTimer::timeout, this, Guarded([this] { exchange_.BusyTimerTimer(); }));

  // The first control of the tab order has the focus when the window opens.
  ui->ComboBox2->setFocus();
}

TForm1::~TForm1() = default;

QString TForm1::StatusPanelText(int panel) const {
  return panel == 0 ? panel0_text_ : panel == 1 ? panels_[1]->text() : QString();
}

QString TForm1::StatusPanelShown(int panel) const {
  return panel == 0 || panel == 1 ? panels_[panel]->text() : QString();
}

QString TForm1::StatusPanelToolTip(int panel) const {
  return panel == 0 || panel == 1 ? panels_[panel]->toolTip() : QString();
}

bool TForm1::Timer1Enabled() const { return Timer1->isActive(); }

// --- Window operations ---

void TForm1::SetStatusPanel(int panel, const std::string& text) {
  if (panel == 0) {
    // Panel 0 is narrow. A text that does not fit is shown shortened, a device path by its
    // last part ("ttyUSB0"), and whole in the panel's tooltip.
    panel0_text_ = Qs(text);
    QLabel* label = panels_[0];
    const QFontMetrics metrics = label->fontMetrics();
    // The label keeps half an "x" free on its left inside the frame.
    const int room = label->contentsRect().width() - metrics.horizontalAdvance(QLatin1Char('x'));
    QString shown = panel0_text_;
    if (metrics.horizontalAdvance(shown) > room) {
      const QString port = shown.mid(4);  // after "COM "
      const qsizetype slash = std::max(port.lastIndexOf('/'), port.lastIndexOf('\\'));
      if (slash >= 0 && slash + 1 < port.size()) shown = port.mid(slash + 1);
      shown = metrics.elidedText(shown, Qt::ElideMiddle, room);
    }
    label->setText(shown);
    label->setToolTip(shown == panel0_text_ ? QString() : panel0_text_);
    return;
  }
  if (panel != 1) return;
  panels_[panel]->setText(Qs(text));
  // The reason of a failed opening goes with the text written right after it, and with no other.
  if (panel == 1) {
    panels_[1]->setToolTip(Qs(open_failure_));
    open_failure_.clear();
  }
}

void TForm1::SetTimer1Enabled(bool enabled) {
  if (!enabled) {
    Timer1->stop();
  } else if (!Timer1->isActive()) {
    Timer1->start();  // a fresh period; a running timer keeps its period
  }
}

std::string TForm1::PortBoxText() { return ui->ComboBox1->currentText().toStdString(); }

int TForm1::SpinEdit1Value() { return ui->SpinEdit1->value(); }

MemoEdit* TForm1::MemoOf(Memo memo) const { return memo == Memo::Memo3 ? ui->Memo3 : ui->Memo2; }

const std::vector<std::string>& TForm1::PrintLines(Memo memo) {
  // The job asks before every line; the lines are wrapped again only when the memo changed.
  const MemoEdit* edit = MemoOf(memo);
  if (print_lines_of_ == edit && print_lines_revision_ == edit->LinesRevision()) return print_lines_;
  print_lines_of_ = edit;
  print_lines_revision_ = edit->LinesRevision();
  print_lines_.clear();
  for (const QString& line : MemoOf(memo)->PrintLines()) {
    // What the register cannot print as it stands was named before the job began.
    for (std::string& piece : WrapPrintLine(PrintLineBytes(line.toStdString()))) {
      print_lines_.push_back(std::move(piece));
    }
  }
  return print_lines_;
}

// The memo is read afresh for every line, as the job asks: lines typed while it runs are
// printed too.
int TForm1::MemoLineCount(Memo memo) { return static_cast<int>(PrintLines(memo).size()); }

std::string TForm1::MemoLine(Memo memo, int index) {
  const auto& lines = PrintLines(memo);
  return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[index] : std::string();
}

void TForm1::SetBusyTimerEnabled(bool enabled) {
  if (enabled) {
    busy_timer_->start();
  } else {
    busy_timer_->stop();
  }
}

void TForm1::Reported(const Report& report) {
  // Why the link went away goes with the text that says so, as for a port that did not open.
  if (report.why == Why::kHangUp && !report.reason.empty()) {
    panels_[1]->setToolTip(Qs(report.reason));
  }
}

void TForm1::AppendMemo1Line(const std::string& text) { ui->Memo1->AppendLine(Qs(text)); }

void TForm1::ShowErrorBox(const std::string& text) { ShowStopBox(this, Qs(text)); }

// --- Port settings ---

void TForm1::FormShow() {
  settings_.Open();
  exchange_.port_text = settings_.Port(Qs(exchange_.port_text)).toStdString();
  exchange_.speed_text = settings_.Speed(Qs(exchange_.speed_text)).toStdString();
  // The device list is read when the box drops down, not here: the window comes up sooner.
  stored_port_ = Qs(exchange_.port_text);
  SetBoxText(ui->ComboBox1, exchange_.port_text);
  SetBoxText(ui->ComboBox2, exchange_.speed_text);
  exchange_.zero_counters();
  Timer1->stop();
}

void TForm1::FormClose() {
  settings_.Open();
  settings_.StorePortAndSpeed(Qs(exchange_.port_text), Qs(exchange_.speed_text));
}

void TForm1::ComboBox1Change() {
  SetStatusPanel(0, "COM " + PortBoxText());
  exchange_.port_text = PortBoxText();
  SetStatusPanel(1, "");
}

void TForm1::ComboBox2Change() {
  exchange_.speed_text = ui->ComboBox2->currentText().toStdString();
}

void TForm1::SetBoxText(QComboBox* box, const std::string& text) {
  program_sets_text_ = true;
  // The list follows the text, so that the arrow keys go on from the item shown.
  const int item = box->findText(Qs(text), Qt::MatchExactly);
  if (item >= 0) box->setCurrentIndex(item);
  box->setEditText(Qs(text));
  program_sets_text_ = false;
}

void TForm1::ListDevices() {
  PortBox* box = ui->ComboBox1;
  QList<SerialDevice> devices = list_devices_();
  // A stored device that is unplugged stays in the list, so that it can be chosen again.
  const bool stored_present =
      std::any_of(devices.begin(), devices.end(),
                  [&](const SerialDevice& d) { return d.path == stored_port_; });
  if (stored_port_.startsWith('/') && !stored_present)
    devices.append({stored_port_, QStringLiteral("не найдено"), {}});

  const QString text = box->currentText();
  program_sets_text_ = true;
  while (box->count() > port_numbers_) box->removeItem(box->count() - 1);
  for (int i = 0; i < port_numbers_; ++i) {
    box->setItemData(i, QVariant(), kDeviceNameRole);
    box->setItemData(i, QVariant(), Qt::ToolTipRole);
  }
  for (const SerialDevice& d : devices) {
    // A device that is a port number (on Windows, COM15 is "15") names that number's item.
    int item = box->findText(d.path, Qt::MatchExactly);
    if (item < 0 || item >= port_numbers_) {
      box->addItem(d.path);
      item = box->count() - 1;
    }
    box->setItemData(item, d.name, kDeviceNameRole);
    // The stable name tells two adapters of one model apart.
    box->setItemData(item, d.by_id.isEmpty() ? d.name : d.name + QStringLiteral("\n") + d.by_id,
                     Qt::ToolTipRole);
  }
  // The text stays; the list stands on the item that shows it.
  const int current = box->findText(text, Qt::MatchExactly);
  if (current >= 0) box->setCurrentIndex(current);
  if (box->currentText() != text) box->setEditText(text);
  program_sets_text_ = false;
  UpdatePortBoxToolTip();
  // The list is as wide as its widest line and long enough to show the devices too.
  box->setMaxVisibleItems(std::min(box->count(), kMostVisibleItems));
  QAbstractItemView* list = box->view();
  list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width());
}

void TForm1::UpdatePortBoxToolTip() {
  PortBox* box = ui->ComboBox1;
  const QString text = box->currentText();
  const int item = box->findText(text, Qt::MatchExactly);
  const QString name = item >= 0 ? box->itemData(item, kDeviceNameRole).toString() : QString();
  if (!name.isEmpty()) {
    box->setToolTip(text + QStringLiteral(" — ") + name);
  } else {
    box->setToolTip(box->Fits(text) ? QString() : text);
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The system's own show events (a restore from the task bar) are not the window being shown.
  if (!event->spontaneous()) RunHandler([this] { FormShow(); });
}

bool TForm1::event(QEvent* event) {
  // The program's icon is loaded once the window is on the screen, off the way to its first
  // paint.
  if (event->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    QTimer::singleShot(0, this, [] { ShowProgramIcon(); });
  }
  return QMainWindow::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  RunHandler([this] { FormClose(); });
  QMainWindow::closeEvent(event);
}

// --- Sample text files ---

void TForm1::N2Click() {
  if (!open_dialog_.Execute(this)) return;
  ShowFile(open_dialog_.FileName());
}

void TForm1::OpenFile(const QString& path) {
  const QString whole = QFileInfo(path).absoluteFilePath();
  ui->PageControl1->setCurrentWidget(ui->TabSheet2);
  ShowFile(whole);
  open_dialog_.Remember(whole);
}

void TForm1::ShowFile(const QString& path) {
  LoadedText loaded = LoadTextFile(path);
  ui->Memo2->SetText(loaded.text);
  text_encoding_ = loaded.read.encoding;
  // What the memo does not show as the file holds it is said at once.
  QString note;
  if (loaded.read.mostly_utf8) {
    note = QStringLiteral(
               "Файл прочитан как Windows-1251: почти весь он в кодировке UTF-8, "
               "но в строке %1 байт %2 не из UTF-8.")
               .arg(loaded.read.first_bad_line)
               .arg(Qs(HexBytes(std::string(1, static_cast<char>(loaded.read.first_bad_byte)))));
  }
  if (loaded.read.broken_count > 0) {
    QStringList where;
    for (const DecodedText::Broken& b : loaded.read.broken) {
      where << QStringLiteral("строка %1 (%2)").arg(b.line).arg(Qs(HexBytes(b.bytes)));
    }
    if (loaded.read.broken_count > static_cast<int64_t>(loaded.read.broken.size())) {
      where << QStringLiteral("и другие");
    }
    note = QStringLiteral(
               "В файле (%1) есть байты, которые не составляют символов; в тексте "
               "они показаны как «\uFFFD»: %2.")
               .arg(QString::fromLatin1(EncodingName(loaded.read.encoding)),
                    where.join(QStringLiteral(", ")));
  }
  if (!note.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Сообщение"), note, QMessageBox::Ok, this);
    box.exec();
  }
}

void TForm1::N3Click() {
  if (!save_dialog_.Execute(this)) return;
  if (text_encoding_ == TextEncoding::kWindows1251 && !AskAboutChars(TextUse::kStoreCp1251)) return;
  SaveTextFile(save_dialog_.FileName(), ui->Memo2->Text(), text_encoding_);
  QMessageBox saved(QMessageBox::NoIcon, QStringLiteral("Сообщение"),
                    QStringLiteral("Файл  сохранен."), QMessageBox::Ok, this);
  saved.exec();
}

void TForm1::PrintMemo2() {
  if (AskAboutChars(TextUse::kPrint)) exchange_.Button3Click();
}

bool TForm1::AskAboutChars(TextUse use) {
  const QByteArray text = ui->Memo2->Text().toUtf8();
  const std::vector<CharUse> found =
      FindCharsToName(std::string_view(text.constData(), static_cast<size_t>(text.size())), use);
  if (found.empty()) return true;
  constexpr size_t kMostCharsNamed = 10;
  QStringList lines;
  for (size_t k = 0; k < found.size() && k < kMostCharsNamed; ++k) {
    const CharUse& c = found[k];
    QStringList numbers;
    for (int64_t line : c.lines) numbers << QString::number(line);
    QString where = (c.lines.size() == 1 ? QStringLiteral("строка ") : QStringLiteral("строки ")) +
                    numbers.join(QStringLiteral(", "));
    if (c.count > static_cast<int64_t>(c.lines.size()) && c.lines.size() == kMostLinesNamed) {
      where += QStringLiteral(" и другие");
    }
    QString what;
    switch (c.kind) {
      case CharKind::kNul:
        what = QStringLiteral("NUL (\\x00): оборвал бы строку, будет напечатан как «?»");
        break;
      case CharKind::kControl:
        what = Qs(DescribeChar(c.cp)) +
               QStringLiteral(": управляющий символ, будет отправлен как есть");
        break;
      default:
        what = Qs(DescribeChar(c.cp)) +
               (use == TextUse::kPrint
                    ? QStringLiteral(": нет в Windows-1251, будет напечатан как «?»")
                    : QStringLiteral(": нет в Windows-1251, будет записан как «?»"));
        break;
    }
    lines << what + QStringLiteral(" — ") + where;
  }
  if (found.size() > kMostCharsNamed) {
    lines << QStringLiteral("и ещё символов: %1").arg(found.size() - kMostCharsNamed);
  }
  const bool print = use == TextUse::kPrint;
  const QString text_of_box =
      (print ? QStringLiteral("Не все символы текста будут напечатаны как они есть:\n\n")
             : QStringLiteral("Файл будет записан в кодировке Windows-1251, а в ней нет "
                              "некоторых символов текста:\n\n")) +
      lines.join(QLatin1Char('\n')) +
      (print ? QStringLiteral("\n\nПечатать?") : QStringLiteral("\n\nСохранить?"));
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Сообщение"), text_of_box,
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  box.button(QMessageBox::Ok)
      ->setText(print ? QStringLiteral("Печатать") : QStringLiteral("Сохранить"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace kront
