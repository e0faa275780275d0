#pragma once
// The receipt as a picture: the paper tape as it would come out of the
// register, drawn as SVG. Printed lines stand in a fixed-width font, 36
// characters across the tape; a wide line's characters (at most 19 of them)
// take the width of 36/19 ordinary ones; a feed leaves blank lines; a cut shows
// as a jagged cut edge with a gap to the next piece of paper.

#include <cstddef>
#include <deque>
#include <string>

#include "protocol.h"

namespace kront::emu {

class Receipt {
 public:
  // The picture keeps this many of the latest rows; older ones are torn off at
  // the top.
  static constexpr size_t kMaxRows = 1000;

  void Add(const Printed& printed);
  std::string Svg() const;

 private:
  struct Row {
    enum class Kind { kText, kWide, kBlank, kCut } kind;
    std::string text;
  };
  void Push(Row row);

  std::deque<Row> rows_;
  bool torn_ = false;  // rows were dropped from the top
};

// `text` for an XML text node or attribute: markup characters escaped, control
// characters (not allowed in XML) shown as their visible symbols, blanks kept
// as no-break spaces so that they are neither collapsed nor trimmed.
std::string XmlText(const std::string& text);

}  // namespace kront::emu
