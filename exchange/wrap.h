#pragma once
// Wrapping a text line into print lines: the one rule that the window's print job and the
// command line share.
//
// A line longer than its print command holds becomes several print lines, broken after the
// last blank that fits, or at the width inside a longer word. A "!" line (one that begins
// with "!") holds 19 characters after its "!", and each of its pieces goes as a "!" line; an
// ordinary line holds 36. A piece of an ordinary line never begins with "!", which would make
// it a "!" line: the break moves back to the character before the run of "!", and a run too
// long for that goes on its next piece behind one blank. Nothing of the text is dropped.
// Plain C++, no Qt.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kront {

// Widths of the two print commands: characters of a line, and of a "!" line after its "!".
inline constexpr size_t kPrintLineChars = 36;
inline constexpr size_t kShortLineChars = 19;

// One print line: Windows-1251 bytes as the exchange sends them (a leading "!" selects the
// short command), and where it came from.
struct PrintLine {
  std::string text;
  int64_t file_line = 0;  // from 1
  int part = 0;           // from 1: the piece of a wrapped line
};

// Splits lines, fed one Windows-1251 character at a time, into print lines. It keeps no more
// than a width and one character of a line, so a line of any length takes bounded memory.
class LineWrapper {
 public:
  explicit LineWrapper(std::deque<PrintLine>& out) : out_(out) {}
  void Add(char c);
  void EndLine();
  // True once a character of the current line has been added.
  bool InLine() const { return !at_line_start_; }
  int64_t file_line() const { return line_; }
  void Reset();

 private:
  size_t Width() const { return short_ ? kShortLineChars : kPrintLineChars; }
  void Cut();
  void Emit(std::string piece);

  std::deque<PrintLine>& out_;
  std::string buf_;  // the characters not yet emitted, never more than a width and one
  bool at_line_start_ = true;
  bool short_ = false;  // the line began with "!"
  int64_t line_ = 1;
  int part_ = 0;
};

// The print lines of one text line (Windows-1251 bytes, without its line end). An empty line
// gives one empty print line.
std::vector<std::string> WrapPrintLine(std::string_view line);

}  // namespace kront
