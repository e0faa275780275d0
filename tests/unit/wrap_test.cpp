// The one wrapping rule of the print lines, shared by the window and kront-cli.
#include "wrap.h"

#include <gtest/gtest.h>

namespace kront {
namespace {

// A "!" line is cut into pieces of at most 20 characters, each of which starts with "!", breaking
// after a blank when there is one. Other lines are cut at 36. A continuation never starts with
// "!": the break moves back, or a "!" run goes on behind a blank, as "a" plus 60 "!" gives 36
// characters, then " " plus 25.
TEST(Wrap, LinesFitTheirCommandAndNothingIsDropped) {
  const std::string bangs60(60, '!');
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a \"!\" line of 27 characters goes as two \"!\" lines, broken after a blank",
       "!twenty seven characters ok",
       {"!twenty seven ", "!characters ok"}},
      {"a \"!\" line without blanks is cut at 19",
       "!" + std::string(25, 'x'),
       {"!" + std::string(19, 'x'), "!" + std::string(6, 'x')}},
      {"an ordinary line of 36 stays whole", std::string(36, 'a'), {std::string(36, 'a')}},
      {"an empty line is one empty print line", "", {""}},
      {"the rest of an ordinary line would begin with \"!\": the break moves back",
       std::string(35, 'a') + "b!!c",
       {std::string(35, 'a'), "b!!c"}},
      {"\"a\" and 60 \"!\": the run goes on behind a blank, never as a \"!\" line",
       "a" + bangs60,
       {"a" + std::string(35, '!'), " " + std::string(25, '!')}},
      {"a run of \"!\" longer than two lines",
       "a" + std::string(100, '!'),
       {"a" + std::string(35, '!'), " " + std::string(35, '!'), " " + std::string(30, '!')}},
      {"a \"!\" line keeps its \"!\" pieces",
       "!" + std::string(30, '!'),
       {"!" + std::string(19, '!'), "!" + std::string(11, '!')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole vector is compared, so a lost or extra piece fails the case.
    EXPECT_EQ(WrapPrintLine(c.line), c.pieces);
  }
}

}  // namespace
}  // namespace kront
