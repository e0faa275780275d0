#include "file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kront {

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

std::optional<FileDialog::Choice> FileDialog::AskUser(const FileDialog& dialog,
                                                      QWidget* parent) {
  QFileDialog box(parent);
  const bool save = dialog.mode() == Mode::Save;
  box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite);
  box.setSizeGripEnabled(true);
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
