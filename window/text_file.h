#pragma once
// The sample text files. On the screen a memo holds the text with '\n' between lines; in the
// file lines end in CR LF. The text reader settles a file's encoding (UTF-8 with or without
// its mark, UTF-16 with its mark, else Windows-1251: the plain Windows-1251 files keep every
// byte value) and the file is written back in that encoding.

#include <QString>

#include "text_reader.h"

namespace kront {

// A file as the memo takes it: its text (CR LF, a lone CR and a lone LF each end a line, so
// LF followed by CR makes two line ends), the encoding it was read in, and what the reader
// could not keep (bytes that are no character, shown as U+FFFD).
struct LoadedText {
  QString text;
  DecodedText read;  // its encoding and findings; its text is moved into `text`
};

// Reads the whole file. Throws std::runtime_error, naming the file, when it cannot be read.
LoadedText LoadTextFile(const QString& path);

// Writes the text to the file in `encoding`, replacing a file of that name; a character
// Windows-1251 lacks becomes "?" there (the window asks first). The old file is replaced only
// once the whole new text is written, so a write that stops part-way (a full disk) leaves it
// as it was; only in a folder where no new file may be created is an existing file written in
// place. Throws std::runtime_error, naming the file and the system's reason, on any failure.
void SaveTextFile(const QString& path, const QString& text, TextEncoding encoding);

}  // namespace kront
