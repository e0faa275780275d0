#include "text_file.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <string>

#include "codec.h"

namespace kront {
namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, const QString& reason) {
  throw std::runtime_error(
      QStringLiteral("%1 \"%2\": %3").arg(what, path, reason).toStdString());
}

}  // namespace

QString TextFromFileBytes(const QByteArray& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text += c;
    }
  }
  const std::string utf8 = Cp1251ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray FileBytesFromText(const QString& text) {
  QString crlf = text;
  // A memo may also hold the paragraph and line separators of the text engine; both are
  // line ends for the file.
  crlf.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  crlf.replace(QChar::LineSeparator, QLatin1Char('\n'));
  crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  const QByteArray utf8 = crlf.toUtf8();
  const std::string bytes = Utf8ToCp1251(std::string_view(utf8.constData(), utf8.size()));
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString LoadTextFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Fail(QStringLiteral("Не удалось открыть файл"), path, file.errorString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    Fail(QStringLiteral("Не удалось прочитать файл"), path, file.errorString());
  }
  return TextFromFileBytes(bytes);
}

void SaveTextFile(const QString& path, const QString& text) {
  QSaveFile file(path);
  // In a folder where no new file may be created, an existing file that may be written is
  // written in place; everywhere else the old file is replaced only once the new text is whole.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    Fail(QStringLiteral("Не удалось создать файл"), path, file.errorString());
  }
  const QByteArray bytes = FileBytesFromText(text);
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
