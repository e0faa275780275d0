#include "file_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace kront {
namespace {

// The file dialog's columns in Russian. Qt's own dialog writes sizes and dates in the system's
// locale and takes the kind "Folder" from a text its Russian translation lacks; this shows
// them as a Russian operator expects, whatever the system's language. (Windows' own dialog,
// where Qt uses it, speaks the system's language itself.)
class RussianFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    constexpr int kSize = 1, kKind = 2, kModified = 3;
    const int column = index.column();
    if (role != Qt::DisplayRole || (column != kSize && column != kKind && column != kModified))
      return QIdentityProxyModel::data(index, role);
    const QFileInfo file(index.data(QFileSystemModel::FilePathRole).toString());
    if (column == kModified) return RussianFileTime(file.lastModified());
    if (column == kKind) return RussianFileKind(file);
    return file.isDir() ? QString() : RussianFileSize(file.size());
  }
};

}  // namespace

QString RussianFileSize(qint64 bytes) {
  static const QLocale russian = [] {
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
  }();
  if (bytes < 1024) return QStringLiteral("%1 байт").arg(bytes);
  static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double size = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  for (; size >= 1024 && unit + 1 < std::size(kUnits); ++unit) size /= 1024;
  return russian.toString(size, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(kUnits[unit]);
}

QString RussianFileTime(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

QString RussianFileKind(const QFileInfo& file) {
  if (file.isDir()) return file.isRoot() ? QStringLiteral("Диск") : QStringLiteral("Папка");
  const QString suffix = file.suffix();
  return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + suffix.toUpper();
}

FileDialog::FileDialog(Mode mode)
    : mode_(mode),
      filters_{QStringLiteral("Текстовый (*.txt)"), QStringLiteral("Любой файл (*.*)")},
      file_name_(QStringLiteral("*.txt")),
      chooser_(&FileDialog::AskUser) {}

bool FileDialog::Execute(QWidget* parent) {
  const std::optional<Choice> choice = chooser_(*this, parent);
  if (!choice) return false;
  file_name_ = choice->path;
  filter_index_ = choice->filter_index;
  return true;
}

std::optional<FileDialog::Choice> FileDialog::AskUser(const FileDialog& dialog, QWidget* parent) {
  QFileDialog box(parent);
  const bool save = dialog.mode() == Mode::Save;
  box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite);
  box.setSizeGripEnabled(true);
  box.setProxyModel(new RussianFileColumns(&box));
  box.setNameFilters(dialog.Filters());
  box.selectNameFilter(dialog.Filters().value(dialog.FilterIndex()));
  // The path last confirmed, offered whole: the dialog opens in its folder, or in the nearest
  // folder above it that exists, with the rest of the path as the name. (A folder that does
  // not exist would leave the dialog elsewhere, offering the path as a name relative to it.)
  const QFileInfo last(dialog.FileName());
  if (last.isAbsolute()) {
    QString folder = last.absolutePath();
    QString rest = last.fileName();
    while (!QFileInfo(folder).isDir()) {
      const QFileInfo missing(folder);
      if (missing.path() == folder) break;  // the root
      rest = missing.fileName() + QLatin1Char('/') + rest;
      folder = missing.path();
    }
    box.setDirectory(folder);
    box.selectFile(rest);
  } else {
    box.selectFile(dialog.FileName());
  }
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
  const int filter = static_cast<int>(dialog.Filters().indexOf(box.selectedNameFilter()));
  return Choice{box.selectedFiles().front(), filter < 0 ? dialog.FilterIndex() : filter};
}

}  // namespace kront
