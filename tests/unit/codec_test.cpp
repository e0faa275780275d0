#include <gtest/gtest.h>
#include <iconv.h>

#include "codec.h"
#include "test_text.h"

namespace kront {
namespace {

TEST(Codec, AllByteValuesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

// The table agrees with the C library's converter for every byte the code page assigns.
TEST(Codec, AgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b < 256; ++b) {
    if (b == 0x98) continue;  // unassigned in Windows-1251
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t nin = 1, nout = sizeof out;
    ASSERT_NE(iconv(cd, &pin, &nin, &pout, &nout), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp1251ToUtf8(std::string(1, static_cast<char>(b))), std::string(out, pout)) << b;
  }
  iconv_close(cd);
}

TEST(Codec, CharactersTheCodePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("Ё€日"), "\xA8\x88?");
  EXPECT_EQ(Utf8ToCp1251("a\xFF"
                         "b"),
            "a?b");  // malformed UTF-8
  // The one UTF-8 decoder is strict: an overlong form (here of NUL) or a surrogate is no
  // character, each of its bytes a "?".
  EXPECT_EQ(Utf8ToCp1251("a\xC0\x80"
                         "b\xED\xA0\x80"),
            "a??b???");
}

TEST(TestText, ThirteenLinesLastFourEmpty) {
  const auto& lines = TestTextCp1251();
  ASSERT_EQ(lines.size(), 13u);
  for (int k = 9; k < 13; ++k) EXPECT_EQ(lines[k], "");
  // The capital alphabet А..Я without Ё is exactly the bytes C0h..DFh.
  std::string capitals;
  for (int b = 0xC0; b <= 0xDF; ++b) capitals += static_cast<char>(b);
  EXPECT_EQ(lines[1], capitals);
  EXPECT_EQ(lines[0], "!" + capitals.substr(0, 10));
  EXPECT_EQ(TestTextUtf8()[8], "@#$%^&*()-+!");
}

}  // namespace
}  // namespace kront
