#pragma once
// The sample text files: plain Windows-1251 text without a header. On the screen a memo holds
// the text with '\n' between lines; in the file lines end in CR LF.

#include <QByteArray>
#include <QString>

namespace kront {

// The memo text of a file's bytes: CR LF, a lone CR and a lone LF each end a line (so LF
// followed by CR makes two line ends). Every other byte value becomes its character.
QString TextFromFileBytes(const QByteArray& bytes);

// The file bytes of a memo text: Windows-1251 with CR LF between lines, a line end after the
// last line only where the text has one. A character the code page lacks becomes "?".
QByteArray FileBytesFromText(const QString& text);

// Reads the whole file. Throws std::runtime_error, naming the file, when it cannot be read.
QString LoadTextFile(const QString& path);

// Writes the text to the file, replacing a file of that name. The old file is replaced only
// once the whole new text is written, so a write that stops part-way (a full disk) leaves it
// as it was; only in a folder where no new file may be created is an existing file written in
// place. Throws std::runtime_error, naming the file and the system's reason, on any failure.
void SaveTextFile(const QString& path, const QString& text);

}  // namespace kront
