// The receipt picture of kront-emu: where each printed line stands and how wide
// it is, the cut edges, the escaping of the operator's text and the bound on
// what the picture keeps.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "receipt.h"

namespace {

using namespace kront::emu;
using Kind = Printed::Kind;

Printed Line(std::string text) { return {Kind::kLine, std::move(text), 0}; }
Printed Wide(std::string text) { return {Kind::kWideLine, std::move(text), 0}; }
Printed Feed(unsigned n) { return {Kind::kFeed, {}, n}; }
Printed Cut() { return {Kind::kCut, {}, 0}; }

// One drawn line of text as a viewer places it: left edge, baseline and width
// on the page.
struct Drawn {
  double left, baseline, width;
  std::string text;  // as it stands in the file
};

std::vector<Drawn> DrawnLines(const std::string& svg) {
  static const std::regex kText(
      R"re(<text x="([\d.]+)" y="([\d.]+)"(?: transform="scale\(([\d.]+) 1\)")? textLength="([\d.]+)"[^>]*>([^<]*)</text>)re");
  std::vector<Drawn> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), kText), end; it != end; ++it) {
    const std::smatch& m = *it;
    const double scale = m[3].matched ? std::stod(m[3]) : 1.0;
    out.push_back({std::stod(m[1]) * scale, std::stod(m[2]), std::stod(m[4]) * scale, m[5]});
  }
  return out;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(EmuReceipt, XmlTextEscapesMarkupControlsAndBlanks) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"\"'", "&quot;&apos;"},
      {" a  b ", "&#160;a&#160;&#160;b&#160;"},
      {"\x01\x1f\x7f", "&#9217;&#9247;&#9249;"},
      {"Итого ␍", "Итого&#160;␍"},
      {"]]>", "]]&gt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlText(c.in), c.out) << c.in;
}

TEST(EmuReceipt, LinesStandInColumnsAndWideLinesTakeTheSameWidth) {
  Receipt r;
  r.Add(Line("123456789012345678901234567890123456"));  // 36: the full width
  r.Add(Wide("1234567890123456789"));                   // 19: the same full width
  r.Add(Line("AB"));
  r.Add(Wide("AB"));
  r.Add(Line(""));  // an empty line still moves the paper
  r.Add(Feed(2));
  r.Add(Line("<&> \"x\""));
  const std::vector<Drawn> d = DrawnLines(r.Svg());
  ASSERT_EQ(d.size(), 5u);
  for (const Drawn& line : d) EXPECT_NEAR(line.left, d[0].left, 0.01) << line.text;
  EXPECT_NEAR(d[0].width, 36 * 8.4, 0.01);
  EXPECT_NEAR(d[1].width, d[0].width, 0.01);
  EXPECT_NEAR(d[2].width, 2 * 8.4, 0.01);
  EXPECT_NEAR(d[3].width, d[0].width * 2 / 19, 0.01);
  const double row = d[1].baseline - d[0].baseline;
  EXPECT_GT(row, 0);
  EXPECT_NEAR(d[2].baseline - d[1].baseline, row, 0.01);
  EXPECT_NEAR(d[3].baseline - d[2].baseline, row, 0.01);
  EXPECT_NEAR(d[4].baseline - d[3].baseline, 4 * row,
              0.01);  // the empty line and two fed
  EXPECT_EQ(d[4].text, "&lt;&amp;&gt;&#160;&quot;x&quot;");
}

// Each cut ends a piece of paper with a jagged edge and starts the next one
// with another; the paper still in the register ends straight.
TEST(EmuReceipt, CutsSplitThePaperWithJaggedEdges) {
  Receipt r;
  const std::string blank = r.Svg();
  EXPECT_EQ(Count(blank, "<path"), 1u);
  EXPECT_EQ(DrawnLines(blank).size(), 0u);

  r.Add(Line("one"));
  r.Add(Cut());
  r.Add(Line("two"));
  r.Add(Cut());
  const std::string svg = r.Svg();
  EXPECT_EQ(Count(svg, "<path"), 3u);
  const size_t straight_edges = Count(blank, " L");  // a plain rectangle: 4 straight edges
  const std::regex path(R"(<path[^>]* d="([^"]*)\")");
  std::vector<size_t> edges;
  for (std::sregex_iterator it(svg.begin(), svg.end(), path), end; it != end; ++it) {
    edges.push_back(Count((*it)[1], " L"));
  }
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_GT(edges[0], straight_edges + 20);  // one jagged edge (the bottom)
  EXPECT_GT(edges[1], edges[0] + 20);        // two (top and bottom)
  EXPECT_EQ(edges[2], edges[0]);             // one (the top)
  const std::vector<Drawn> d = DrawnLines(svg);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].text, "two");
}

TEST(EmuReceipt, KeepsTheLatestRowsAndShowsTheRestTornOff) {
  Receipt r;
  for (size_t i = 1; i <= Receipt::kMaxRows + 3; ++i) r.Add(Line("line " + std::to_string(i)));
  const std::string svg = r.Svg();
  const std::vector<Drawn> d = DrawnLines(svg);
  ASSERT_EQ(d.size(), Receipt::kMaxRows);
  EXPECT_EQ(d.front().text, "line&#160;4");
  EXPECT_EQ(d.back().text, "line&#160;" + std::to_string(Receipt::kMaxRows + 3));
  Receipt short_one;
  short_one.Add(Line("x"));
  EXPECT_GT(Count(svg, " L"), Count(short_one.Svg(), " L") + 20);  // the top edge is jagged
}

}  // namespace
