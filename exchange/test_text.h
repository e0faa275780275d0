#pragma once
// The built-in test text: 13 lines, the last four empty. Lines beginning with "!" go out with
// the short print command. The window's hidden Memo3 holds it, and the command line prints it.

#include <string>
#include <vector>

namespace kront {

// The test text as UTF-8 lines.
const std::vector<std::string>& TestTextUtf8();

// The test text as Windows-1251 lines, the bytes that go on the wire.
const std::vector<std::string>& TestTextCp1251();

}  // namespace kront
