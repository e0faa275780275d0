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

// Decodes UTF-8 one byte at a time, strictly: no overlong forms, no surrogates, nothing past
// U+10FFFF.
class Utf8Decoder {
 public:
  enum Result {
    kChar,      // `out` holds a code point
    kMore,      // the sequence goes on
    kBad,       // the byte is not UTF-8 here
    kBadAgain,  // the sequence before the byte was cut short: feed the byte again
  };
  Result Feed(uint8_t byte, char32_t& out);
  // True when a sequence is left unfinished (at the end of the input it is malformed).
  bool Pending() const { return need_ > 0; }
  void Reset() { need_ = 0; }

 private:
  int need_ = 0;
  char32_t cp_ = 0;
  uint8_t lo_ = 0x80, hi_ = 0xBF;
};

// The lines of a text file ("-": standard input) as print lines, produced on demand.
class PrintSource {
 public:
  // Opens the input and settles its encoding (kAuto reads it through once: valid UTF-8 that
  // is not plain ASCII is UTF-8, anything else Windows-1251). Throws InputError. Characters
  // that Windows-1251 lacks are printed as "?" and named on `messages`.
  PrintSource(const std::string& path, InputEncoding encoding, std::FILE* messages);
  ~PrintSource();
  PrintSource(const PrintSource&) = delete;
  PrintSource& operator=(const PrintSource&) = delete;

  // The number of print lines known while line `index` is due: `index` + 2 while more follow
  // it, `index` + 1 when it is the last one, fewer when there is no line `index`. The job
  // asks before every line, so the count grows as the file is read.
  int Count(int index);
  // Print line `index`; an empty line when there is none.
  const PrintLine& Line(int index);

  InputEncoding encoding() const { return encoding_; }
  // The reason reading stopped early, empty when the whole input was read.
  const std::string& error() const { return error_; }

 private:
  // Reads on until print line `index` is known or the input ends, dropping the lines before
  // `keep_from`; false when there is no line `index`.
  bool Fill(int64_t index, int64_t keep_from);
  bool Refill();
  bool NextByte(uint8_t& byte);
  void AddByte(uint8_t byte);
  void Rewind();
  void AddChar(char32_t cp);
  void Name(const std::string& what);
  bool DetectUtf8();

  std::string name_;
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  InputEncoding encoding_;
  std::FILE* messages_;
  char buffer_[1 << 16];
  size_t pos_ = 0, len_ = 0;
  uint64_t offset_ = 0;       // bytes taken from the input so far
  uint64_t named_until_ = 0;  // a rewound read names nothing before this offset again
  int named_ = 0;
  bool eof_ = false;
  bool swallow_lf_ = false;
  bool at_start_ = true;
  Utf8Decoder utf8_;
  std::deque<PrintLine> window_;
  int64_t base_ = 0;  // index of window_.front()
  LineWrapper wrapper_{window_};
  std::string error_;
  PrintLine none_;
};

}  // namespace kront
