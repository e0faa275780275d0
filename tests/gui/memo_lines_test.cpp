// The memos' lines as displayed: what the print job counts and reads, checked against what
// the box itself shows on screen.

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>

#include "codec.h"
#include "memo_edit.h"
#include "window_fixture.h"

namespace kront::testing {
namespace {

// The lines the box has laid out on screen, block by block.
QStringList ShownLines(MemoEdit& memo) {
  QStringList lines;
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
  }
  return lines;
}

const QString kLongLine =
    "Съешь же ещё этих мягких французских булок, да выпей чаю; "
    "the quick brown fox jumps over the lazy dog 1234567890";

TEST_F(WindowTest, LinesCountAsTheMemoDisplaysThem) {
  struct Case {
    const char* name;
    QString text;
    int count;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"one line break", "\n", 1},
      {"final line break not counted", "a\nb\n", 2},
      {"two final line breaks: one empty line", "a\n\n", 2},
      {"short lines", "a\nb\nc", 3},
  };
  TForm1& w = OpenWindow();
  auto* memo = Find<MemoEdit>("Memo2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo->SetText(c.text);
    EXPECT_EQ(w.MemoLineCount(Memo::Memo2), c.count);
  }
}

TEST_F(WindowTest, ALongLineCountsAsTheSeveralLinesShownAndEachFitsOnePrintLine) {
  TForm1& w = OpenWindow();
  auto* memo = Find<MemoEdit>("Memo2");
  const QString word_longer_than_the_box(60, QLatin1Char('W'));
  memo->SetText(kLongLine + "\n" + word_longer_than_the_box + "\nend");

  // Read while its page is hidden, as a print started from the menu would.
  const int count = w.MemoLineCount(Memo::Memo2);
  QStringList hidden;
  for (int i = 0; i < count; ++i) {
    hidden << QString::fromStdString(Cp1251ToUtf8(w.MemoLine(Memo::Memo2, i)));
  }
  EXPECT_GT(count, 5);
  EXPECT_EQ(hidden.last(), "end");
  qsizetype first_w = 0;
  while (first_w < hidden.size() && !hidden[first_w].startsWith('W')) ++first_w;
  EXPECT_EQ(hidden.mid(0, first_w).join(""), kLongLine);
  for (const QString& line : hidden) {
    EXPECT_LE(line.size(), 36) << line.toStdString();  // what one print command carries
    EXPECT_GE(line.size(), 3) << line.toStdString();
  }
  EXPECT_EQ(hidden.filter(QRegularExpression("^W+$")).join(""), word_longer_than_the_box);

  // The same lines the box shows once its page is in front.
  Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([&] { return ShownLines(*memo).size() == count; }));
  EXPECT_EQ(ShownLines(*memo), hidden);
}

TEST_F(WindowTest, LinesAddedToMemo1GoAfterItsLastLine) {
  struct Case {
    const char* name;
    QString before;
    QString after;
  };
  const Case cases[] = {
      {"empty", "", "r1\nr2"},
      {"a line", "notes", "notes\nr1\nr2"},
      {"a line and a line break", "notes\n", "notes\nr1\nr2"},
      {"a line break alone: one empty line", "\n", "\nr1\nr2"},
      {"two line breaks: an empty line last", "notes\n\n", "notes\n\nr1\nr2"},
  };
  TForm1& w = OpenWindow();
  auto* memo = Find<MemoEdit>("Memo1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo->SetText(c.before);
    w.AppendMemo1Line("r1");
    w.AppendMemo1Line("r2");
    EXPECT_EQ(memo->Text(), c.after);
  }
}

}  // namespace
}  // namespace kront::testing
