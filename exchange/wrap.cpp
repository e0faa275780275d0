#include "wrap.h"

namespace kront {

void LineWrapper::Reset() {
  buf_.clear();
  at_line_start_ = true;
  short_ = false;
  line_ = 1;
  part_ = 0;
}

void LineWrapper::Add(char c) {
  if (at_line_start_) {
    at_line_start_ = false;
    short_ = c == '!';
    if (short_) return;  // the "!" selects the command; it is not printed
  }
  buf_ += c;
  while (buf_.size() > Width()) Cut();
}

void LineWrapper::Cut() {
  const size_t width = Width();
  size_t cut = width;
  // Break after the last blank that follows some text; a word longer than the width is cut.
  const size_t blank = buf_.find_last_of(' ', width - 1);
  if (blank != std::string::npos && buf_.find_first_not_of(' ') < blank) cut = blank + 1;
  bool blank_in_front = false;
  if (!short_ && buf_[cut] == '!') {
    // The next piece of an ordinary line would begin with "!" and be taken for a "!" line:
    // break in front of the run of "!" instead, keeping the character before it with the
    // run. When the run fills the whole piece, the next piece begins with a blank.
    size_t earlier = cut;
    while (earlier > 1 && buf_[earlier] == '!') --earlier;
    if (buf_[earlier] != '!' && earlier > 0) {
      cut = earlier;
    } else {
      blank_in_front = true;
    }
  }
  Emit(buf_.substr(0, cut));
  buf_.erase(0, cut);
  if (blank_in_front) buf_.insert(0, 1, ' ');
}

void LineWrapper::EndLine() {
  Emit(std::move(buf_));
  buf_.clear();
  at_line_start_ = true;
  short_ = false;
  part_ = 0;
  ++line_;
}

void LineWrapper::Emit(std::string piece) {
  out_.push_back({short_ ? "!" + piece : std::move(piece), line_, ++part_});
}

std::vector<std::string> WrapPrintLine(std::string_view line) {
  std::deque<PrintLine> pieces;
  LineWrapper wrapper(pieces);
  for (char c : line) wrapper.Add(c);
  wrapper.EndLine();
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (PrintLine& p : pieces) out.push_back(std::move(p.text));
  return out;
}

}  // namespace kront
