#pragma once
// Splitting a text file into lines: CR LF, a lone CR and a lone LF each end a line, and a
// line end after the last line adds no empty line.

#include <string>
#include <string_view>
#include <vector>

namespace kront {

std::vector<std::string> SplitLines(std::string_view text);

}  // namespace kront
