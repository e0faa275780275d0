#pragma once
// Windows-1251 <-> Unicode. The wire and the files are Windows-1251 bytes, the screen and the
// terminal are Unicode. Our own 128-entry table, so every build converts the same way and all
// 256 byte values survive a round trip: 98h, which Windows-1251 leaves unassigned, maps to
// U+0098 and back.

#include <cstdint>
#include <string>
#include <string_view>

namespace kront {

// The Unicode code point of a Windows-1251 byte.
char32_t Cp1251ToUnicode(uint8_t byte);

// The Windows-1251 byte of a code point, or -1 when the code page lacks it.
int UnicodeToCp1251(char32_t code_point);

// Appends the UTF-8 bytes of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// Windows-1251 bytes to UTF-8.
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1251 bytes; a character the code page lacks, or each byte of a malformed
// sequence, becomes "?".
std::string Utf8ToCp1251(std::string_view utf8);

// Decodes UTF-8 one byte at a time, strictly: no overlong forms, no surrogates, nothing past
// U+10FFFF. Every UTF-8 text of the program goes through this one decoder.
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

}  // namespace kront
