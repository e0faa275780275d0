#include "receipt.h"

#include <cstdio>
#include <utility>

namespace kront::emu {
namespace {

// Geometry in pixels. The advance is that of a 14 px fixed-width font; each
// line is also stretched to its exact width, so a viewer with another font
// still keeps the columns.
constexpr double kFontSize = 14;
constexpr double kAdvance = 8.4;
constexpr int kColumns = 36;      // characters of an ordinary line across the tape
constexpr int kWideColumns = 19;  // characters of a wide line across the same width
constexpr double kRow = 18;       // height of one printed line
constexpr double kMargin = 14;    // paper left and right of the text
constexpr double kBorder = 20;    // background around the paper
constexpr double kCutGap = 26;    // between the two edges of a cut
constexpr double kTooth = 5;      // width and height of a cut edge's teeth
constexpr double kPaperWidth = kColumns * kAdvance + 2 * kMargin;

size_t CodePoints(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// One edge across the paper at `y`, from `x0` to `x1` (either way): straight,
// or jagged.
std::string Edge(double x0, double x1, double y, bool jagged) {
  if (!jagged) return " L" + Num(x1) + "," + Num(y);
  std::string d;
  const double step = x1 > x0 ? kTooth : -kTooth;
  int i = 0;
  for (double x = x0 + step; (x1 - x) * step > 0.01; x += step, ++i) {
    d += " L" + Num(x) + "," + Num(y + (i % 2 == 0 ? kTooth : 0));
  }
  return d + " L" + Num(x1) + "," + Num(y);
}

// A piece of paper from `top` to `bottom`; a cut edge is jagged, the others are
// straight.
std::string Paper(double top, double bottom, bool cut_top, bool cut_bottom) {
  const double left = kBorder, right = kBorder + kPaperWidth;
  std::string d = "M" + Num(left) + "," + Num(top);
  d += Edge(left, right, top, cut_top);
  d += " L" + Num(right) + "," + Num(bottom);
  d += Edge(right, left, bottom, cut_bottom);
  return "  <path fill=\"#fffffa\" stroke=\"#b8b8b0\" stroke-width=\"1\" d=\"" + d + " Z\"/>\n";
}

}  // namespace

std::string XmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case ' ': out += "&#160;"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "&#" + std::to_string(b == 0x7F ? 0x2421 : 0x2400 + b) + ";";
        } else {
          out += c;
        }
    }
  }
  return out;
}

void Receipt::Push(Row row) {
  rows_.push_back(std::move(row));
  while (rows_.size() > kMaxRows) {
    rows_.pop_front();
    torn_ = true;
  }
}

void Receipt::Add(const Printed& p) {
  switch (p.kind) {
    case Printed::Kind::kLine: Push({Row::Kind::kText, p.text}); break;
    case Printed::Kind::kWideLine: Push({Row::Kind::kWide, p.text}); break;
    case Printed::Kind::kCut: Push({Row::Kind::kCut, {}}); break;
    case Printed::Kind::kFeed:
      for (unsigned i = 0; i < p.lines; ++i) Push({Row::Kind::kBlank, {}});
      break;
    case Printed::Kind::kNothing: break;
  }
}

std::string Receipt::Svg() const {
  double y = kBorder;
  double piece_top = y;
  y += kRow / 2;
  bool cut_top = torn_;  // paper torn off above the rows kept looks like a cut too
  // The paper of the piece being drawn is added behind its text once its bottom
  // is known.
  std::string pieces, text;
  for (const Row& row : rows_) {
    if (row.kind == Row::Kind::kCut) {
      const double bottom = y + kRow / 2;
      pieces += Paper(piece_top, bottom, cut_top, true);
      pieces +=
          "  <text class=\"mark\" font-family=\"DejaVu Sans\" "
          "fill=\"#888\" x=\"" +
          Num(kBorder + kPaperWidth + 4) + "\" y=\"" + Num(bottom + kCutGap / 2 + 5) +
          "\">\u2702</text>\n";
      y = bottom + kCutGap;
      piece_top = y;
      y += kRow / 2;
      cut_top = true;
      continue;
    }
    if ((row.kind == Row::Kind::kText || row.kind == Row::Kind::kWide) && !row.text.empty()) {
      // A wide line is an ordinary one stretched: its scale takes 19 characters
      // over the width of 36. The stretch is a transform, which every renderer
      // knows; textLength, where it is known, only pins the unstretched width
      // to the font's advance.
      const bool wide = row.kind == Row::Kind::kWide;
      const double scale = double(kColumns) / kWideColumns;
      const double x = kBorder + kMargin;
      text += "  <text x=\"" + Num(wide ? x / scale : x) + "\" y=\"" + Num(y + kRow - 5) + "\"";
      if (wide) text += " transform=\"scale(" + Num(scale) + " 1)\"";
      text += " textLength=\"" + Num(double(CodePoints(row.text)) * kAdvance) +
              "\" lengthAdjust=\"spacingAndGlyphs\">" + XmlText(row.text) + "</text>\n";
    }
    y += kRow;
  }
  // The part still in the register: at least one blank line of paper below the
  // last print.
  y += kRow;
  pieces += Paper(piece_top, y, cut_top, false);
  const double width = kPaperWidth + 2 * kBorder + 16;
  const double height = y + kBorder;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         Num(width) + "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " +
         Num(height) +
         "\">\n"
         // Renderers that read style sheets get a list of fonts to fall back
         // on; the others take the one name of the attributes.
         "  <style>text { font-family: 'DejaVu Sans Mono', 'Liberation Mono', "
         "'Courier New', "
         "monospace; } text.mark { font-family: 'DejaVu Sans', sans-serif; "
         "}</style>\n"
         "  <rect width=\"100%\" height=\"100%\" fill=\"#e4e4e0\"/>\n" +
         pieces + "  <g font-family=\"DejaVu Sans Mono\" font-size=\"" + Num(kFontSize) +
         "\" fill=\"#222\">\n" + text +
         "  </g>\n"
         "</svg>\n";
}

}  // namespace kront::emu
