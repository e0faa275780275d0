/*
 * Holds the fixed test text, once as UTF-8 and once converted to Windows-1251; each list is built
 * on first use and kept for the program's life.
 */
#include "test_text.h"

#include "codec.h"

namespace kront {

const std::vector<std::string>& TestTextUtf8() {
  static const std::vector<std::string> lines = {
      "!АБВГДЕЖЗИЙ",
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
      "абвгдежзийклмнопрстуфхцчшщъыьэюя",
      "!ABCDEFGHIJ",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "abcdefghijklmnopqrstuvwxyz",
      "1234567890",
      "!1234567890",
      "@#$%^&*()-+!",
      "",
      "",
      "",
      "",
  };
  return lines;
}

const std::vector<std::string>& TestTextCp1251() {
  // One converted line per source line, so both lists keep the same count and order, the four
  // empty lines at the end included.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (const auto& line : TestTextUtf8()) out.push_back(Utf8ToCp1251(line));
    return out;
  }();
  return lines;
}

}  // namespace kront
