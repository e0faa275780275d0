#pragma once
// Reading the text files users have, for the window's "Открыть" and for kront-cli print.
//
// A text is UTF-8 with or without its byte order mark, UTF-16 LE or BE with theirs, or else
// Windows-1251 (plain text without a mark that is not valid UTF-8, or is plain ASCII). CR LF,
// a lone CR and a lone LF each end a line. The reader says which encoding it chose and what
// it could not keep: bytes that are no character of the encoding, and, for printing or for a
// Windows-1251 file, the characters that code page lacks, NUL and other control characters,
// each with its line.
//
// It reads as it goes: the guess and the decoder take the bytes in pieces of any size and keep
// only a few bytes between them, so a file of any size is read in bounded memory.
// DecodeText and EncodeText do the whole of a small text at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec.h"

namespace kront {

enum class TextEncoding { kWindows1251, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// "Windows-1251", "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE".
const char* EncodingName(TextEncoding encoding);

// Settles the encoding of a text from its bytes, fed in pieces. A byte order mark at the start
// decides at once; without one the whole text is needed: valid UTF-8 that is not plain ASCII
// is UTF-8, anything else Windows-1251.
class EncodingGuess {
 public:
  void Feed(std::string_view bytes);
  // True once more bytes would change nothing the guess tells: a byte order mark decided, or
  // the text is plainly not UTF-8 (many more bad sequences than good ones).
  bool Done() const { return decided_ || bad_ > 2 * good_ + 16; }
  // The encoding, once every byte has been fed (or the guess is Done()).
  TextEncoding Result() const;

  // For a text that falls back to Windows-1251 although most of it is valid UTF-8 (at least as
  // many well-formed sequences of several bytes as bad ones): true, with the first bad byte and
  // the number of bytes before it (a LineCounter fed those gives its line).
  bool MostlyUtf8() const;
  uint8_t first_bad_byte() const;
  uint64_t first_bad_offset() const;

 private:
  void CheckMark();

  std::string head_;  // the first bytes, until the mark is known
  bool decided_ = false;
  TextEncoding marked_ = TextEncoding::kWindows1251;
  bool non_ascii_ = false;
  int64_t good_ = 0;  // well-formed sequences of several bytes
  int64_t bad_ = 0;   // bytes or cut sequences that are not UTF-8
  uint8_t first_bad_byte_ = 0;
  uint64_t first_bad_offset_ = 0;
  uint64_t fed_ = 0;  // bytes fed before the current piece
  Utf8Decoder utf8_;
  uint8_t lead_ = 0;  // the first byte of the sequence being checked, and where it is
  uint64_t lead_offset_ = 0;
};

// Turns the bytes of a text in a known encoding into characters and line ends.
class TextDecoder {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    // The next character of the current line (never CR or LF).
    virtual void Char(char32_t cp) = 0;
    // The current line ends.
    virtual void LineEnd() = 0;
    // Bytes that are no character of the encoding, where one character would have stood.
    virtual void Broken(std::string_view bytes) = 0;
  };

  // A byte order mark at the very start of a UTF-8 or UTF-16 text is skipped.
  TextDecoder(TextEncoding encoding, Sink& sink) : encoding_(encoding), sink_(sink) {}
  void Feed(std::string_view bytes);
  // The input ended: a sequence left unfinished is broken.
  void Finish();
  // Back to the start of a text; with an encoding, of a text in that encoding.
  void Reset();
  void Reset(TextEncoding encoding) {
    encoding_ = encoding;
    Reset();
  }
  // The line of the character, line end or broken bytes being handed over, from 1.
  int64_t line() const { return line_; }
  TextEncoding encoding() const { return encoding_; }

 private:
  void Unit(char32_t cp);
  void Utf16Unit(uint16_t unit);
  void Broken(std::string_view bytes);
  std::string UnitBytes(uint16_t unit) const;

  TextEncoding encoding_;
  Sink& sink_;
  int64_t line_ = 1;
  bool at_start_ = true;
  bool after_cr_ = false;
  std::string pending_;  // bytes of a character not yet complete
  Utf8Decoder utf8_;
  uint16_t high_ = 0;  // a UTF-16 high surrogate waiting for its low one
};

// Counts lines as the decoder splits them, for bytes fed in pieces: line() is the line the next
// byte is on, from 1.
class LineCounter {
 public:
  void Feed(std::string_view bytes);
  int64_t line() const { return decoder_.line(); }

 private:
  struct Nothing : TextDecoder::Sink {
    void Char(char32_t) override {}
    void LineEnd() override {}
    void Broken(std::string_view) override {}
  } nothing_;
  TextDecoder decoder_{TextEncoding::kWindows1251, nothing_};
};

// What the register cannot print as it stands, or Windows-1251 cannot hold.
enum class CharKind {
  kPlain,        // printed and stored as it is
  kTab,          // printed as blanks up to the next tab stop
  kNul,          // would end the register's text where it stands: printed as "?"
  kControl,      // another control character: printed as it is, and named
  kNotInCp1251,  // a character Windows-1251 lacks: printed or stored as "?"
};
CharKind ClassifyChar(char32_t cp);

// Tab stops every 8 columns of a printed line.
inline constexpr int kTabStop = 8;

// The Windows-1251 bytes a line is printed with, one character at a time: each character as
// its byte; a character Windows-1251 lacks, and NUL, as "?"; a TAB as blanks up to the next
// tab stop.
class PrintBytes {
 public:
  void Add(char32_t cp, std::string& out);
  void NewLine() { column_ = 0; }

 private:
  int64_t column_ = 0;
};

// The same for a whole line given as UTF-8.
std::string PrintLineBytes(std::string_view utf8_line);

// A character as a message names it: printable ones in quotes with their code
// ("\"✓\" (U+2713)"), control and format characters escaped only ("\x1B", "U+2028"), so that
// a message never carries them raw.
std::string DescribeChar(char32_t cp);
// Bytes in hex: "C0 80".
std::string HexBytes(std::string_view bytes);
// A text for a message, its control and format characters escaped as DescribeChar does
// and bytes that are not UTF-8 as "\xFF".
std::string EscapeForMessage(std::string_view utf8);

// A whole text read at once, as the window loads a file.
struct DecodedText {
  TextEncoding encoding = TextEncoding::kWindows1251;
  std::string utf8;  // lines separated by '\n', every line end kept; broken bytes as U+FFFD
  struct Broken {
    int64_t line;
    std::string bytes;
  };
  std::vector<Broken> broken;  // the first few
  int64_t broken_count = 0;
  // Set when the text fell back to Windows-1251 although most of it was UTF-8.
  bool mostly_utf8 = false;
  uint8_t first_bad_byte = 0;
  int64_t first_bad_line = 0;
};
DecodedText DecodeText(std::string_view bytes);

// The file bytes of a text whose lines are separated by '\n': lines end in CR LF (a line end
// after the last line only where the text has one); UTF-16 and "UTF-8 with BOM" begin with
// their mark; in Windows-1251 a character the code page lacks becomes "?".
std::string EncodeText(std::string_view utf8, TextEncoding encoding);

// Each character of a text (lines separated by '\n') that printing it, or storing it in
// Windows-1251, would not keep as it stands, in order of first appearance, with the lines it
// is on (from 1; the first few) and how often it occurs.
struct CharUse {
  char32_t cp;
  CharKind kind;
  std::vector<int64_t> lines;
  int64_t count = 0;
};
enum class TextUse { kPrint, kStoreCp1251 };
std::vector<CharUse> FindCharsToName(std::string_view utf8, TextUse use);
inline constexpr size_t kMostLinesNamed = 5;

}  // namespace kront
