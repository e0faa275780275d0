// Every kind of text file through the window: what "Открыть" shows and says, what the window
// asks before "Печать", what goes to the register (the line frames on a fake link), and the
// file "Сохранить" writes back. Then typed text that Windows-1251 cannot hold.

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTabWidget>

#include "memo_edit.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

template <size_t N>
QByteArray Bytes(const char (&s)[N]) {
  return QByteArray(s, N - 1);
}

// Windows-1251 bytes of Cyrillic and ASCII text (А..я are C0h..FFh).
QByteArray Cp1251(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    out += c.unicode() >= 0x410 && c.unicode() <= 0x44F
               ? static_cast<char>(0xC0 + c.unicode() - 0x410)
               : static_cast<char>(c.unicode());
  }
  return out;
}

// UTF-16 with its mark.
QByteArray Utf16(const QString& text, bool little_endian) {
  QByteArray out = little_endian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
  for (QChar c : text) {
    const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
    out += little_endian ? QByteArray{&lo, 1} + QByteArray{&hi, 1}
                         : QByteArray{&hi, 1} + QByteArray{&lo, 1};
  }
  return out;
}

const QString kAskPrint = "Не все символы текста будут напечатаны как они есть:\n\n";
const QString kAskSave =
    "Файл будет записан в кодировке Windows-1251, а в ней нет некоторых символов текста:\n\n";

class TextKindsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    OpenWindow(FakeOpener(port_));
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    memo_ = Find<MemoEdit>("Memo2");
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Choose(const char* item) {
    Find<QAction>(item)->trigger();
    QCoreApplication::processEvents();
  }
  void Load(const QByteArray& bytes) {
    QFile file(Path("in.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    window_->OpenDialog1().SetChooser([this](const FileDialog&, QWidget*) {
      return FileDialog::Choice{Path("in.txt"), 0};
    });
    Choose("N2");
  }
  // Saves Memo2 as out.txt and gives what was written ("<none>" when nothing was).
  QByteArray Save() {
    QFile::remove(Path("out.txt"));
    window_->SaveDialog1().SetChooser([this](const FileDialog&, QWidget*) {
      return FileDialog::Choice{Path("out.txt"), 0};
    });
    Choose("N3");
    QFile file(Path("out.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  }
  // Presses "Печать" and answers the register as it would: NAK to every ENQ, "no error" to
  // every line. Gives the text of each line frame sent, as bytes.
  QList<QByteArray> Print() {
    port_.sent.clear();
    Click("Button3");
    QList<QByteArray> lines;
    for (int guard = 0; guard < 20 && window_->exchange().running(); ++guard) {
      port_.Deliver({0x15});
      if (!window_->exchange().running()) break;
      const std::vector<uint8_t>& frame = port_.sent.back();
      EXPECT_EQ(frame.at(2), 0x17);  // an ordinary print line
      QByteArray text(reinterpret_cast<const char*>(frame.data()) + 8,
                      static_cast<qsizetype>(frame.size()) - 9);
      while (text.endsWith('\0')) text.chop(1);  // the command's text is padded with zeros
      lines << text;
      port_.Deliver({0x06, 0x02, 0x03, 0x17, 0x00, 0x01, 0x15});
    }
    return lines;
  }
  QStringList BoxTexts() const {
    QStringList texts;
    for (const SeenBox& box : closer_.boxes) {
      if (box.text != "Файл  сохранен.") texts << box.text;
    }
    return texts;
  }
  MemoEdit* memo_ = nullptr;
};

TEST_F(TextKindsTest, EveryKindOfFileOpenedPrintedAndSavedAgain) {
  const QString hello = "Привет\r\nмир\r\n";
  struct Case {
    const char* name;
    QByteArray file;
    QString memo;
    QString on_open;   // the box "Открыть" shows, if any
    QString on_print;  // the question "Печать" asks, if any
    QList<QByteArray> sent;
    QByteArray saved;  // empty: the file's own bytes
  };
  const Case cases[] = {
      {"UTF-8",
       "Чек ✓ 😀\r\nок\r\n",
       "Чек ✓ 😀\nок\n",
       "",
       kAskPrint +
           "\"✓\" (U+2713): нет в Windows-1251, будет напечатан как «?» — строка 1\n"
           "\"😀\" (U+1F600): нет в Windows-1251, будет напечатан как «?» — строка 1\n\nПечатать?",
       {Cp1251("Чек ? ?"), Cp1251("ок")},
       ""},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF" + hello.toUtf8(),
       "Привет\nмир\n",
       "",
       "",
       {Cp1251("Привет"), Cp1251("мир")},
       ""},
      {"UTF-16LE",
       Utf16(hello, true),
       "Привет\nмир\n",
       "",
       "",
       {Cp1251("Привет"), Cp1251("мир")},
       ""},
      {"UTF-16BE",
       Utf16(hello, false),
       "Привет\nмир\n",
       "",
       "",
       {Cp1251("Привет"), Cp1251("мир")},
       ""},
      {"Windows-1251",
       Cp1251(hello),
       "Привет\nмир\n",
       "",
       "",
       {Cp1251("Привет"), Cp1251("мир")},
       ""},
      {"NUL",
       Bytes("abc\0def\r\n"),
       QString::fromLatin1("abc\0def\n", 8),
       "",
       kAskPrint + "NUL (\\x00): оборвал бы строку, будет напечатан как «?» — строка 1\n\n"
                   "Печатать?",
       {"abc?def"},
       ""},
      {"control characters",
       "\x1B[1mbold\x07\r\n\x1B\r\n",
       "\x1B[1mbold\x07\n\x1B\n",
       "",
       kAskPrint + "\\x1B: управляющий символ, будет отправлен как есть — строки 1, 2\n"
                   "\\x07: управляющий символ, будет отправлен как есть — строка 1\n\nПечатать?",
       {"\x1B[1mbold\x07", "\x1B"},
       ""},
      {"TAB", "a\tb\r\n", "a\tb\n", "", "", {"a       b"}, ""},
      {"mostly UTF-8 with a stray byte",
       "Привет\r\n\xFF конец\r\n",
       "РџСЂРёРІРµС‚\nя РєРѕРЅРµС†\n",
       "Файл прочитан как Windows-1251: почти весь он в кодировке UTF-8, но в строке 2 байт FF "
       "не из UTF-8.",
       "",
       {QString("Привет").toUtf8(), "\xFF " + QString("конец").toUtf8()},
       ""},
      {"UTF-8 with its mark and a broken byte",
       "\xEF\xBB\xBFok\xFF\r\n",
       "ok\uFFFD\n",
       "В файле (UTF-8 with BOM) есть байты, которые не составляют символов; в тексте они "
       "показаны как «\uFFFD»: строка 1 (FF).",
       kAskPrint + "\"\uFFFD\" (U+FFFD): нет в Windows-1251, будет напечатан как «?» — строка 1\n\n"
                   "Печатать?",
       {"ok?"},
       "\xEF\xBB\xBFok\xEF\xBF\xBD\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closer_.boxes.clear();
    Load(c.file);
    EXPECT_EQ(memo_->Text(), c.memo);
    EXPECT_EQ(BoxTexts(), c.on_open.isEmpty() ? QStringList() : QStringList{c.on_open});

    closer_.boxes.clear();
    const QList<QByteArray> sent = Print();
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(BoxTexts(), c.on_print.isEmpty() ? QStringList() : QStringList{c.on_print});

    closer_.boxes.clear();
    EXPECT_EQ(Save().toHex(' '), (c.saved.isEmpty() ? c.file : c.saved).toHex(' '));
    EXPECT_TRUE(BoxTexts().isEmpty());  // a file in its own encoding loses nothing
  }
}

// Typed text is written in Windows-1251; what it lacks is named, and a "no" writes nothing
// and prints nothing.
TEST_F(TextKindsTest, TypedTextThatWindows1251LacksIsNamedBeforePrintingOrSaving) {
  memo_->SetText("Ура ✓\né Ł\nok ✓");
  const QString save_question =
      kAskSave +
      "\"✓\" (U+2713): нет в Windows-1251, будет записан как «?» — строки 1, 3\n"
      "\"é\" (U+00E9): нет в Windows-1251, будет записан как «?» — строка 2\n"
      "\"Ł\" (U+0141): нет в Windows-1251, будет записан как «?» — строка 2\n\nСохранить?";

  closer_.answer = [](const SeenBox&) { return false; };
  EXPECT_EQ(Save(), "<none>");
  EXPECT_EQ(BoxTexts(), QStringList{save_question});
  EXPECT_EQ(closer_.boxes.size(), 1u);  // no "saved" box
  closer_.boxes.clear();
  EXPECT_TRUE(Print().isEmpty());
  EXPECT_EQ(port_.opens, 0);  // the port was not even opened
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_TRUE(closer_.boxes[0].text.startsWith(kAskPrint));
  EXPECT_EQ(closer_.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(closer_.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);

  closer_.answer = nullptr;
  closer_.boxes.clear();
  EXPECT_EQ(Save(), Cp1251("Ура ?\r\n? ?\r\nok ?"));
  ASSERT_EQ(closer_.boxes.size(), 2u);
  EXPECT_EQ(closer_.boxes[0].text, save_question);
  EXPECT_EQ(closer_.boxes[1].text, "Файл  сохранен.");
  EXPECT_EQ(Print(), QList<QByteArray>({Cp1251("Ура ?"), "? ?", "ok ?"}));

  // Text in Windows-1251 throughout asks nothing.
  memo_->SetText("Привет, мир! №5 «—»");
  closer_.boxes.clear();
  EXPECT_EQ(Print().size(), 1);
  EXPECT_EQ(Save(), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xB9\x35 \xAB\x97\xBB"));
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(closer_.boxes[0].text, "Файл  сохранен.");
}

// Opened from UTF-8, the text is saved in UTF-8: a character typed into it that Windows-1251
// lacks is kept, with no question.
TEST_F(TextKindsTest, ATextOpenedFromUtf8KeepsWhatIsTypedIntoIt) {
  Load("Привет\r\n");
  memo_->SetText(memo_->Text() + "✓ 😀");
  closer_.boxes.clear();
  EXPECT_EQ(Save(), QString("Привет\r\n✓ 😀").toUtf8());
  ASSERT_EQ(closer_.boxes.size(), 1u);
  EXPECT_EQ(closer_.boxes[0].text, "Файл  сохранен.");
}

}  // namespace
}  // namespace kront::testing
