#pragma once
// A multi-line text box that wraps long lines at word boundaries to its width and gives its
// lines as it displays them: a text line too long for the box counts as several lines, and
// the empty line behind a final line break is not counted. The print job reads the memos in
// this sense, so what the operator sees on a line is what goes to the register as one line.

#include <QPlainTextEdit>
#include <QStringList>

namespace kront {

class MemoEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MemoEdit(QWidget* parent = nullptr);

  // Lines as displayed. Valid whether or not the box is shown.
  int LineCount() const;
  QString Line(int index) const;  // empty for an index past the last line
  const QStringList& DisplayedLines() const;
  // The lines the print job sends, before they are fitted to the print commands: the lines as
  // displayed, except that a "!" line is taken whole however many lines it takes on screen
  // (its second screen line would otherwise go as an ordinary line, in other letters).
  QStringList PrintLines() const;
  // Changes whenever the displayed lines do (an edit, another width), so that what is made of
  // them can be kept until then.
  quint64 LinesRevision() const {
    DisplayedLines();
    return lines_revision_;
  }

  // The whole text, lines separated by '\n', every character as it is held (no blank put in
  // place of a no-break space).
  QString Text() const;
  // Replaces the whole text and shows it from its first line.
  void SetText(const QString& text);
  // Adds a line after the last line (the empty place behind a final line break included).
  void AppendLine(const QString& line);

  // Uses the fixed-width font the project installs, so that wrapping is the same everywhere.
  void UseFixedFont();

  // A file dropped on the box is announced by fileDropped instead of its name being inserted.
  void AcceptFileDrops() { file_drops_ = true; }

 signals:
  void fileDropped(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  mutable QStringList lines_;
  mutable QList<int> line_blocks_;  // the text block of each displayed line
  mutable bool lines_valid_ = false;
  mutable qreal lines_width_ = 0;
  mutable quint64 lines_revision_ = 0;
  bool file_drops_ = false;
};

}  // namespace kront
