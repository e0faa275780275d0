#include "text_file.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <string>

namespace kront {
namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
  throw std::runtime_error(QStringLiteral("%1 \"%2\": %3").arg(what, path, reason).toStdString());
}

}  // namespace

LoadedText LoadTextFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Fail(QStringLiteral("Не удалось открыть файл"), path, file.errorString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    Fail(QStringLiteral("Не удалось прочитать файл"), path, file.errorString());
  }
  LoadedText loaded;
  loaded.read = DecodeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  loaded.text =
      QString::fromUtf8(loaded.read.utf8.data(), static_cast<qsizetype>(loaded.read.utf8.size()));
  loaded.read.utf8.clear();
  return loaded;
}

void SaveTextFile(const QString& path, const QString& text, TextEncoding encoding) {
  QSaveFile file(path);
  // In a folder where no new file may be created, an existing file that may be written is
  // written in place; everywhere else the old file is replaced only once the new text is whole.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    Fail(QStringLiteral("Не удалось создать файл"), path, file.errorString());
  }
  const QByteArray utf8 = text.toUtf8();
  const std::string encoded =
      EncodeText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), encoding);
  const QByteArray bytes(encoded.data(), static_cast<qsizetype>(encoded.size()));
  // A write that the system takes only in part (a full disk) is no error yet; writing the rest
  // brings the system's reason ("No space left on device") instead of an unknown error.
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
    if (n <= 0) {
      const QString reason = file.errorString();
      file.cancelWriting();
      Fail(QStringLiteral("Не удалось записать файл"), path, reason);
    }
    done += n;
  }
  if (!file.commit()) Fail(QStringLiteral("Не удалось записать файл"), path, file.errorString());
}

}  // namespace kront
