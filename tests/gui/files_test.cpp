// The sample text files of the menu: loading with every kind of line end, every byte value
// surviving a load and a save, cancelled dialogs, failures shown in the error box, and a save
// that stops part-way leaving the old file as it was.

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractProxyModel>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "memo_edit.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

FileDialog::Chooser Confirm(const QString& path, int filter = 0) {
  return [=](const FileDialog&, QWidget*) { return FileDialog::Choice{path, filter}; };
}

FileDialog::Chooser Cancel() {
  return [](const FileDialog&, QWidget*) { return std::optional<FileDialog::Choice>(); };
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FilesTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    OpenWindow();
    memo_ = Find<MemoEdit>("Memo2");
  }
  // Chooses a menu item as the operator does; its handler runs once the menu has closed.
  void Choose(const char* item) {
    Find<QAction>(item)->trigger();
    QCoreApplication::processEvents();
  }
  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  bool SawSavedBox() const {
    for (const SeenBox& box : closer_.boxes) {
      if (box.text == "Файл  сохранен.") return true;
    }
    return false;
  }
  MemoEdit* memo_ = nullptr;
};

TEST_F(FilesTest, LoadingTakesCrLfCrAndLfAsLineEndsAndSavingWritesCrLf) {
  struct Case {
    const char* name;
    QByteArray file;
    QString memo;
    QByteArray saved;
  };
  const Case cases[] = {
      {"LF", "one\ntwo\nthree", "one\ntwo\nthree", "one\r\ntwo\r\nthree"},
      {"CR", "one\rtwo\r", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR LF", "one\r\ntwo\r\n\r\n", "one\ntwo\n\n", "one\r\ntwo\r\n\r\n"},
      {"LF CR is two ends", "one\n\rtwo", "one\n\ntwo", "one\r\n\r\ntwo"},
      {"Windows-1251", "\xC0\xE1\xE2 \xB9\r\n", "Абв №\n", "\xC0\xE1\xE2 \xB9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.txt"), c.file);
    window_->OpenDialog1().SetChooser(Confirm(Path("in.txt")));
    Choose("N2");
    EXPECT_EQ(memo_->Text(), c.memo);
    window_->SaveDialog1().SetChooser(Confirm(Path("out.txt")));
    Choose("N3");
    EXPECT_EQ(ReadFile(Path("out.txt")), c.saved);
  }
  EXPECT_EQ(window_->MemoLineCount(Memo::Memo2), 1);  // the last case: one line, ended
  ASSERT_EQ(closer_.boxes.size(), std::size(cases));
  for (const SeenBox& box : closer_.boxes) {
    EXPECT_EQ(box.title, "Сообщение");
    EXPECT_EQ(box.text, "Файл  сохранен.");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
  }
}

TEST_F(FilesTest, EveryByteValueButTheLineEndsSurvivesLoadAndSave) {
  QByteArray bytes;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n') continue;
    bytes += static_cast<char>(b);
    if (b % 32 == 31 && b != 255) bytes += "\r\n";
  }
  WriteFile(Path("all.txt"), bytes);
  window_->OpenDialog1().SetChooser(Confirm(Path("all.txt")));
  Choose("N2");
  EXPECT_TRUE(memo_->Text().contains(QChar(0x98)));
  EXPECT_TRUE(memo_->Text().contains(QChar(0xA0)));  // a no-break space stays one
  window_->SaveDialog1().SetChooser(Confirm(Path("again.txt")));
  Choose("N3");
  EXPECT_EQ(ReadFile(Path("again.txt")).toHex(' '), bytes.toHex(' '));
}

TEST_F(FilesTest, CancelledDialogsChangeNothing) {
  memo_->SetText("keep\nthis");
  window_->OpenDialog1().SetChooser(Confirm(Path("first.txt"), 1));
  window_->SaveDialog1().SetChooser(Confirm(Path("saved.txt"), 1));
  WriteFile(Path("first.txt"), "first");
  Choose("N2");
  Choose("N3");
  const auto boxes = closer_.boxes.size();

  window_->OpenDialog1().SetChooser(Cancel());
  window_->SaveDialog1().SetChooser(Cancel());
  QFile::remove(Path("saved.txt"));
  memo_->SetText("keep\nthis");
  Choose("N2");
  Choose("N3");
  EXPECT_EQ(memo_->Text(), "keep\nthis");
  EXPECT_FALSE(QFile::exists(Path("saved.txt")));
  EXPECT_EQ(closer_.boxes.size(), boxes);
  // A cancelled dialog keeps what the last confirmed one left.
  for (FileDialog* dialog : {&window_->OpenDialog1(), &window_->SaveDialog1()}) {
    EXPECT_EQ(dialog->FilterIndex(), 1);
  }
  EXPECT_EQ(window_->OpenDialog1().FileName(), Path("first.txt"));
  EXPECT_EQ(window_->SaveDialog1().FileName(), Path("saved.txt"));
}

TEST_F(FilesTest, EachDialogOpensWithThePathAndFilterLastConfirmedInIt) {
  struct Seen {
    QString name;
    int filter;
  };
  std::vector<Seen> seen;
  auto chooser = [&](std::optional<FileDialog::Choice> answer) {
    return [&seen, answer](const FileDialog& dialog, QWidget*) {
      seen.push_back({dialog.FileName(), dialog.FilterIndex()});
      return answer;
    };
  };
  FileDialog& open = window_->OpenDialog1();
  EXPECT_EQ(open.Filters(), QStringList({"Текстовый (*.txt)", "Любой файл (*.*)"}));
  WriteFile(Path("a"), "a");
  open.SetChooser(chooser(FileDialog::Choice{Path("a"), 1}));
  Choose("N2");
  open.SetChooser(chooser(std::nullopt));
  Choose("N2");
  Choose("N2");
  window_->SaveDialog1().SetChooser(chooser(std::nullopt));
  Choose("N3");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "*.txt");
  EXPECT_EQ(seen[0].filter, 0);
  EXPECT_EQ(seen[1].name, Path("a"));
  EXPECT_EQ(seen[1].filter, 1);
  EXPECT_EQ(seen[2].name, Path("a"));
  EXPECT_EQ(seen[3].name, "*.txt");  // the save dialog keeps its own memory
  EXPECT_EQ(seen[3].filter, 0);
}

TEST_F(FilesTest, SavingWritesExactlyTheChosenNameAndReplacesAnOldFile) {
  memo_->SetText("");
  window_->SaveDialog1().SetChooser(Confirm(Path("noext")));
  Choose("N3");
  EXPECT_EQ(ReadFile(Path("noext")), QByteArray());  // an empty memo: an empty file
  EXPECT_FALSE(QFile::exists(Path("noext.txt")));
  EXPECT_TRUE(SawSavedBox());

  WriteFile(Path("old.txt"), "an old text that is longer than the new one");
  memo_->SetText("new");
  window_->SaveDialog1().SetChooser(Confirm(Path("old.txt")));
  Choose("N3");
  EXPECT_EQ(ReadFile(Path("old.txt")), "new");
}

TEST_F(FilesTest, FilesThatCannotBeOpenedOrCreatedAreShownInTheErrorBox) {
  struct Case {
    const char* item;
    QString path;
  };
  memo_->SetText("unchanged");
  const Case cases[] = {
      {"N2", Path("missing.txt")},
      {"N3", Path("no such folder/out.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    closer_.boxes.clear();
    window_->OpenDialog1().SetChooser(Confirm(c.path));
    window_->SaveDialog1().SetChooser(Confirm(c.path));
    Choose(c.item);
    ASSERT_EQ(closer_.boxes.size(), 1u);  // the error, and no "saved" box
    EXPECT_EQ(closer_.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(closer_.boxes[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(closer_.boxes[0].text.contains(c.path)) << closer_.boxes[0].text.toStdString();
    EXPECT_EQ(memo_->Text(), "unchanged");
  }
  EXPECT_FALSE(QFile::exists(Path("no such folder")));
}

// Lowers the largest file this process may write, as a full disk would stop a write.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(FilesTest, ASaveThatStopsPartWayLeavesTheOldFileIntact) {
  const QByteArray old_text = "the old text\r\nstays";
  WriteFile(Path("keep.txt"), old_text);
  memo_->SetText(QString(200000, QLatin1Char('x')));
  window_->SaveDialog1().SetChooser(Confirm(Path("keep.txt")));
  {
    FileSizeLimit limit(64 * 1024);
    Choose("N3");
  }
  EXPECT_EQ(ReadFile(Path("keep.txt")), old_text);
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(closer_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(closer_.boxes[0].text.contains(Path("keep.txt")));
  // The system's reason for the write that stopped ("File too large" here, "No space left on
  // device" on a full disk: both come from the write that follows the part taken).
  EXPECT_TRUE(closer_.boxes[0].text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
      << closer_.boxes[0].text.toStdString();
  EXPECT_FALSE(closer_.boxes[0].text.contains("Unknown error"));
  // Nothing of the failed write is left behind.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"keep.txt"}));
}

// While it lives, this thread acts on files as a user without privileges would: root's
// override of folder permissions is off, so a folder without write permission refuses new
// files to root too.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~AsUnprivilegedUser() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

TEST_F(FilesTest, AFolderThatTakesNoNewFileStillTakesAWritableFile) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
  WriteFile(Path("locked/text.txt"), "an old text, longer than the new one");
  QFile::setPermissions(Path("locked"), QFile::ReadOwner | QFile::ExeOwner);
  memo_->SetText("new\nlines");
  {
    AsUnprivilegedUser user;
    window_->SaveDialog1().SetChooser(Confirm(Path("locked/text.txt")));
    Choose("N3");
    window_->SaveDialog1().SetChooser(Confirm(Path("locked/new.txt")));
    Choose("N3");
  }
  QFile::setPermissions(Path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(ReadFile(Path("locked/text.txt")), "new\r\nlines");
  ASSERT_EQ(closer_.boxes.size(), 2u);
  EXPECT_EQ(closer_.boxes[0].text, "Файл  сохранен.");
  // A new file there cannot be made, as before.
  EXPECT_EQ(closer_.boxes[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(closer_.boxes[1].text.contains(Path("locked/new.txt")));
  EXPECT_EQ(QDir(Path("locked")).entryList(QDir::Files), QStringList({"text.txt"}));
}

TEST_F(FilesTest, AfterAFailedSaveTheDialogOffersTheWholePathAgain) {
  // The working folder is one of the test's own, so that a path taken as relative to it
  // would show.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("work"));
  const QString previous = QDir::currentPath();
  QDir::setCurrent(Path("work"));
  const QString missing[] = {
      Path("no such folder/out.txt"),
      Path("no such folder/deeper/out.txt"),
      QStringLiteral("/kront-test-no-such-folder-%1/out.txt")
          .arg(QCoreApplication::applicationPid()),
  };
  for (const QString& path : missing) {
    SCOPED_TRACE(path.toStdString());
    closer_.boxes.clear();
    window_->SaveDialog1().SetChooser(Confirm(path));
    Choose("N3");
    ASSERT_EQ(closer_.boxes.size(), 1u);
    // The real dialog, confirmed as it opens.
    window_->SaveDialog1().SetChooser(&FileDialog::AskUser);
    closer_.on_file_dialog = [](QFileDialog& shown) {
      QMetaObject::invokeMethod(&shown, "accept");
    };
    Choose("N3");
    EXPECT_EQ(window_->SaveDialog1().FileName(), path);
    ASSERT_EQ(closer_.boxes.size(), 2u);
    EXPECT_TRUE(closer_.boxes[1].text.contains(path)) << closer_.boxes[1].text.toStdString();
  }
  QDir::setCurrent(previous);
  EXPECT_TRUE(QDir(Path("work")).isEmpty());
  EXPECT_FALSE(QFile::exists(Path("no such folder")));
}

// The real dialogs, driven as a user would: their settings, a name that does not exist
// accepted for opening, and an existing file replaced without a question.
TEST_F(FilesTest, TheRealDialogsTakeTheirSettingsAndAskNoQuestion) {
  WriteFile(Path("exists.txt"), "old");
  struct Case {
    FileDialog::Mode mode;
    QString answer;
  };
  for (const Case& c : {Case{FileDialog::Mode::Open, Path("does not exist")},
                        Case{FileDialog::Mode::Save, Path("exists.txt")}}) {
    SCOPED_TRACE(c.answer.toStdString());
    FileDialog dialog(c.mode);
    bool asked = false;
    closer_.on_file_dialog = [&](QFileDialog& shown) {
      asked = true;
      EXPECT_EQ(shown.acceptMode(), c.mode == FileDialog::Mode::Save ? QFileDialog::AcceptSave
                                                                     : QFileDialog::AcceptOpen);
      EXPECT_EQ(shown.nameFilters(), dialog.Filters());
      EXPECT_EQ(shown.selectedNameFilter(), dialog.Filters()[0]);
      EXPECT_TRUE(shown.defaultSuffix().isEmpty());
      EXPECT_TRUE(shown.testOption(QFileDialog::DontConfirmOverwrite));
      if (auto* name = shown.findChild<QLineEdit*>("fileNameEdit")) {
        EXPECT_EQ(name->text(), "*.txt");
      }
      shown.selectFile(c.answer);
      QMetaObject::invokeMethod(&shown, "accept");  // the OK button
    };
    ASSERT_TRUE(dialog.Execute(window_.get()));
    EXPECT_TRUE(asked);
    EXPECT_EQ(dialog.FileName(), c.answer);
    EXPECT_EQ(dialog.FilterIndex(), 0);
    EXPECT_TRUE(closer_.boxes.empty());
  }
}

// `kront FILE` and a file dropped on Memo2: the "Печать" tab with the file read as "Открыть"
// reads it, and that file offered at the next "Открыть".
TEST_F(FilesTest, AFileOpenedWithTheProgramOrDroppedOnMemo2IsReadAsOpenReadsIt) {
  WriteFile(Path("чек.txt"), "\xCF\xE5\xF7\xE0\xF2\xFC\r\nline 2\n");  // "Печать" in Windows-1251
  auto* pages = Find<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->currentWidget()->objectName(), "TabSheet1");
  window_->OpenFile(Path("чек.txt"));
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet2");
  EXPECT_EQ(memo_->Text(), "Печать\nline 2\n");
  EXPECT_EQ(window_->OpenDialog1().FileName(), Path("чек.txt"));

  // A relative name is taken from the current folder and remembered whole.
  WriteFile(Path("second.txt"), "second");
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir_.path());
  window_->OpenFile(QStringLiteral("second.txt"));
  QDir::setCurrent(before);
  EXPECT_EQ(memo_->Text(), "second");
  EXPECT_EQ(window_->OpenDialog1().FileName(), Path("second.txt"));

  // Dropped: the file, not its name, goes into the memo, once the drop has ended.
  pages->setCurrentIndex(0);
  pages->setCurrentWidget(Find<QWidget>("TabSheet2"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Path("чек.txt"))});
  data.setText(QUrl::fromLocalFile(Path("чек.txt")).toString());
  const QPoint at = memo_->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(memo_->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(memo_->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(WaitFor([&] { return memo_->Text() == "Печать\nline 2\n"; }));
  EXPECT_EQ(window_->OpenDialog1().FileName(), Path("чек.txt"));

  // Plain text dragged over the memo is still taken as text, by the memo itself.
  QMimeData text;
  text.setText(QStringLiteral("typed"));
  QDragEnterEvent enter_text(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(memo_->viewport(), &enter_text);
  EXPECT_TRUE(enter_text.isAccepted());
  EXPECT_TRUE(closer_.boxes.empty());

  // A file that cannot be read is shown in the error box, the memo left as it was.
  const QString kept = memo_->Text();
  QMimeData missing;
  missing.setUrls({QUrl::fromLocalFile(Path("missing.txt"))});
  QDropEvent drop_missing(at, Qt::CopyAction, &missing, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(memo_->viewport(), &drop_missing);
  EXPECT_TRUE(drop_missing.isAccepted());
  ASSERT_TRUE(WaitFor([&] { return !closer_.boxes.empty(); }));
  EXPECT_TRUE(closer_.boxes[0].text.contains(Path("missing.txt")))
      << closer_.boxes[0].text.toStdString();
  EXPECT_EQ(memo_->Text(), kept);
}

// The real dialog's columns in Russian, whatever the system's language: the titles from Qt's
// translation, sizes, kinds and dates of our own.
TEST_F(FilesTest, TheFileDialogsColumnsAreRussian) {
  WriteFile(Path("small.txt"), QByteArray(500, 'x'));
  WriteFile(Path("big.txt"), QByteArray(50000, 'x'));
  QDir(dir_.path()).mkdir(QStringLiteral("папка"));
  {
    QFile small(Path("small.txt"));
    ASSERT_TRUE(small.open(QIODevice::ReadWrite));
    ASSERT_TRUE(small.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7)),
                                  QFileDevice::FileModificationTime));
  }
  FileDialog dialog(FileDialog::Mode::Open);
  dialog.SetChooser(&FileDialog::AskUser);
  dialog.Remember(Path("small.txt"));
  QStringList titles, small, big, folder;
  closer_.on_file_dialog = [&](QFileDialog& shown) {
    QAbstractProxyModel* columns = shown.proxyModel();
    ASSERT_NE(columns, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(columns->sourceModel());
    ASSERT_NE(files, nullptr);
    for (int c = 0; c < 4; ++c) {
      titles << columns->headerData(c, Qt::Horizontal).toString();
      small << columns->mapFromSource(files->index(Path("small.txt"), c)).data().toString();
      big << columns->mapFromSource(files->index(Path("big.txt"), c)).data().toString();
      folder << columns->mapFromSource(files->index(Path("папка"), c)).data().toString();
    }
    shown.reject();
  };
  EXPECT_FALSE(dialog.Execute(window_.get()));
  EXPECT_EQ(titles, QStringList({"Имя", "Размер", "Тип", "Дата изменения"}));
  EXPECT_EQ(small, QStringList({"small.txt", "500 байт", "Файл TXT", "05.03.2026 09:07"}));
  EXPECT_EQ(big.mid(1, 2), QStringList({"48,8 КБ", "Файл TXT"}));
  EXPECT_EQ(folder.mid(1, 2), QStringList({"", "Папка"}));
  // Sizes past a kilobyte, in the largest unit under 1024 of it.
  EXPECT_EQ(RussianFileSize(1023), "1023 байт");
  EXPECT_EQ(RussianFileSize(1024), "1,0 КБ");
  EXPECT_EQ(RussianFileSize(5LL << 30), "5,0 ГБ");
  EXPECT_EQ(RussianFileSize(3LL << 50), "3072,0 ТБ");
}

}  // namespace
}  // namespace kront::testing
