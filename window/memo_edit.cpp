#include "memo_edit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include "text_reader.h"

namespace kront {

MemoEdit::MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bar is always there, so the wrap width does not change with the text.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setTabChangesFocus(true);
  // Unhinted advances: the same wrap on every screen and on the offscreen platform.
  document()->setUseDesignMetrics(true);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { lines_valid_ = false; });
}

void MemoEdit::UseFixedFont() {
  QFont fixed;
  fixed.setFamilies({QStringLiteral("DejaVu Sans Mono")});
  fixed.setStyleHint(QFont::TypeWriter);
  // 14 px makes a line of Memo2 hold at most 36 characters, as many as one print command
  // carries, so a displayed line is never cut on the tape; the 32 letters of the test text
  // still fit one line of Memo3.
  fixed.setPixelSize(14);
  setFont(fixed);
  // Tab stops every 8 characters, where the print job puts them (a TAB prints as blanks).
  setTabStopDistance(kTabStop * QFontMetricsF(fixed).horizontalAdvance(QLatin1Char(' ')));
}

const QStringList& MemoEdit::DisplayedLines() const {
  // The width the text gets on screen: the viewport (the scroll bar is always on, so it is the
  // largest one) less the document's margin on both sides, as the text layout of the box
  // itself computes it. A hidden box has no laid-out viewport, hence computed here.
  const qreal width = maximumViewportSize().width() - 2 * document()->documentMargin();
  if (lines_valid_ && width == lines_width_) return lines_;
  lines_.clear();
  line_blocks_.clear();
  const QTextOption option = document()->defaultTextOption();
  const QFont font = document()->defaultFont();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      QString part = text.mid(line.textStart(), line.textLength());
      part.remove(QChar::LineSeparator);
      lines_.append(part);
      line_blocks_.append(block.blockNumber());
    }
    layout.endLayout();
  }
  // The empty line behind a final line break (or of an empty box) is not a line.
  if (!lines_.isEmpty() && document()->lastBlock().text().isEmpty()) {
    lines_.removeLast();
    line_blocks_.removeLast();
  }
  lines_valid_ = true;
  ++lines_revision_;
  lines_width_ = width;
  return lines_;
}

QStringList MemoEdit::PrintLines() const {
  const QStringList& lines = DisplayedLines();
  QStringList out;
  for (int i = 0; i < lines.size(); ++i) {
    const int block = line_blocks_[i];
    const QString text = document()->findBlockByNumber(block).text();
    if (!text.startsWith(QLatin1Char('!'))) {
      out.append(lines[i]);
      continue;
    }
    out.append(QString(text).remove(QChar::LineSeparator));
    while (i + 1 < lines.size() && line_blocks_[i + 1] == block) ++i;
  }
  return out;
}

int MemoEdit::LineCount() const { return static_cast<int>(DisplayedLines().size()); }

QString MemoEdit::Line(int index) const { return DisplayedLines().value(index); }

QString MemoEdit::Text() const {
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

void MemoEdit::SetText(const QString& text) {
  setPlainText(text);
  moveCursor(QTextCursor::Start);
  verticalScrollBar()->setValue(0);
}

void MemoEdit::AppendLine(const QString& line) {
  // A text that ends with a line break already has the place for the next line: the line
  // goes there, not behind an empty line. Otherwise the line goes in as a new paragraph.
  if (document()->blockCount() < 2 || !document()->lastBlock().text().isEmpty()) {
    appendPlainText(line);
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.insertText(line);
  if (at_end) bar->setValue(bar->maximum());
}

void MemoEdit::keyPressEvent(QKeyEvent* event) {
  // Shift+Enter would put a soft line break inside a line; in this box every break is a
  // real line end, as Enter makes it.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ShiftModifier)) {
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                    event->text(), event->isAutoRepeat(), event->count());
    QPlainTextEdit::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void MemoEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    lines_valid_ = false;
  }
  QPlainTextEdit::changeEvent(event);
}

namespace {

// The local file a drag carries, or "" when it carries none (several files: the first).
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return {};
}

}  // namespace

void MemoEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (file_drops_ && !DroppedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragEnterEvent(event);
}

void MemoEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (file_drops_ && !DroppedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QPlainTextEdit::dragMoveEvent(event);
}

void MemoEdit::dropEvent(QDropEvent* event) {
  const QString file = file_drops_ ? DroppedFile(event->mimeData()) : QString();
  if (file.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  emit fileDropped(file);
}

}  // namespace kront
