#pragma once
// The print job's lines for the command line, read from a file as the job asks for them.
//
// A file line longer than its print command holds becomes several print lines by the
// exchange's wrapping rule (wrap.h). The file is read as it goes, in bounded memory whatever
// its size or the length of its lines: only the print line being sent and the one after it
// are kept. Plain C++ and the C library, no Qt, so that it can be tested on its own.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>

#include "text_reader.h"
#include "wrap.h"

namespace kront {

// Standard input or a pipe is copied to an unlinked temporary file first; more than this
// is taken for input that never ends.
inline constexpr uint64_t kMaxStreamBytes = 64ull << 20;

enum class InputEncoding { kAuto, kCp1251, kUtf8 };

// A failure of the input, told to the user as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of a text file ("-": standard input) as print lines, produced on demand.
//
// The text reader settles the encoding and decodes; what the register cannot print as it
// stands is named on `messages`, each line beginning with `who` and the file's line: a
// character Windows-1251 lacks, NUL and bytes that are no character are printed as "?";
// another control character is sent as it stands and named once per file; a TAB becomes
// blanks up to the next tab stop (every 8 columns of the file's line).
class PrintSource : private TextDecoder::Sink {
 public:
  // Opens the input and settles its encoding (kAuto: a byte order mark names it; without one
  // the input is read through once: valid UTF-8 that is not plain ASCII is UTF-8, anything
  // else Windows-1251, and a text mostly in UTF-8 that falls back is named). Throws
  // InputError. Empty input (an empty file or pipe, /dev/null) is an empty text.
  PrintSource(const std::string& path, InputEncoding encoding, std::FILE* messages,
              const char* who = "kront-cli");
  ~PrintSource();
  PrintSource(const PrintSource&) = delete;
  PrintSource& operator=(const PrintSource&) = delete;

  // The number of print lines known while line `index` is due: `index` + 2 while more follow
  // it, `index` + 1 when it is the last one, fewer when there is no line `index`. The job
  // asks before every line, so the count grows as the file is read.
  int Count(int index);
  // Print line `index`; an empty line when there is none.
  const PrintLine& Line(int index);

  TextEncoding encoding() const { return encoding_; }
  // The reason reading stopped early, empty when the whole input was read.
  const std::string& error() const { return error_; }

 private:
  // Reads on until print line `index` is known or the input ends, dropping the lines before
  // `keep_from`; false when there is no line `index`.
  bool Fill(int64_t index, int64_t keep_from);
  bool Refill();
  bool NextByte(uint8_t& byte);
  void Rewind();
  void GuessEncoding();
  void Name(const std::string& what);
  // TextDecoder::Sink
  void Char(char32_t cp) override;
  void LineEnd() override;
  void Broken(std::string_view bytes) override;

  std::string name_;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  TextEncoding encoding_ = TextEncoding::kWindows1251;
  std::FILE* messages_;
  std::string who_;
  char buffer_[1 << 16];
  size_t pos_ = 0, len_ = 0;
  uint64_t offset_ = 0;       // bytes taken from the input so far
  uint64_t named_until_ = 0;  // a rewound read names nothing before this offset again
  int named_ = 0;
  bool eof_ = false;
  TextDecoder decoder_{encoding_, *this};
  PrintBytes print_bytes_;
  std::string char_bytes_;
  bool control_named_[256] = {};  // control characters are named once per file
  std::deque<PrintLine> window_;
  int64_t base_ = 0;  // index of window_.front()
  LineWrapper wrapper_{window_};
  std::string error_;
  PrintLine none_;
};

}  // namespace kront
