#pragma once
// A modal file dialog with its settings and its memory: the filter list, the filter and the
// full path last confirmed in it, which it shows again at its next opening. A cancelled
// dialog changes neither. The question to the user goes through a replaceable chooser, so
// tests pick the file without a real dialog.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDateTime;
class QFileInfo;
class QWidget;

namespace kront {

// The columns of the file dialog as it shows them: a size ("512 байт", "48,8 КБ"), the time
// of the last change ("17.12.2026 06:05"), and the kind ("Папка", "Файл TXT").
QString RussianFileSize(qint64 bytes);
QString RussianFileTime(const QDateTime& time);
QString RussianFileKind(const QFileInfo& file);

class FileDialog {
 public:
  enum class Mode { Open, Save };

  // What the user confirmed.
  struct Choice {
    QString path;
    int filter_index = 0;
  };

  // Asks the user; nothing when cancelled.
  using Chooser = std::function<std::optional<Choice>(const FileDialog& dialog, QWidget* parent)>;

  explicit FileDialog(Mode mode);

  // Shows the dialog. True, with FileName() and FilterIndex() updated, when confirmed.
  bool Execute(QWidget* parent);

  Mode mode() const { return mode_; }
  const QStringList& Filters() const { return filters_; }
  int FilterIndex() const { return filter_index_; }
  const QString& FileName() const { return file_name_; }

  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }
  // Remembers a file chosen elsewhere (opened with the program) as if confirmed here.
  void Remember(const QString& path) { file_name_ = path; }

  // The real dialog: the filters, the initial name, no default extension, no question before
  // replacing a file, a name that does not exist accepted for opening.
  static std::optional<Choice> AskUser(const FileDialog& dialog, QWidget* parent);

 private:
  Mode mode_;
  QStringList filters_;
  int filter_index_ = 0;
  QString file_name_;
  Chooser chooser_;
};

}  // namespace kront
