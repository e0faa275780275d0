// The text reader: which encoding a file's bytes are read in, the lines and characters that
// come out, what it names, and the bytes a text is written back as.
#include "text_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace kront {
namespace {

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// What a text read as Windows-1251 shows: each byte its character, line ends as '\n'.
std::string AsCp1251(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      text += '\n';
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      AppendUtf8(text, Cp1251ToUnicode(static_cast<uint8_t>(bytes[i])));
    }
  }
  return text;
}

// UTF-16 bytes of ASCII text, for the table.
std::string Utf16(const std::string& ascii, bool little_endian) {
  std::string out;
  for (char c : ascii) {
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST(TextReader, EncodingLinesAndWhatCouldNotBeKept) {
  const std::string receipt = "Чек №1 — итог";  // UTF-8
  const std::string receipt_cp = "\xD7\xE5\xEA \xB9\x31 \x97 \xE8\xF2\xEE\xE3";
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string text;  // UTF-8, '\n' between lines
    std::vector<std::pair<int64_t, std::string>> broken = {};
    bool mostly_utf8 = false;
    int64_t first_bad_line = 0;
  } cases[] = {
      {"empty", "", TextEncoding::kWindows1251, ""},
      {"plain ASCII is Windows-1251", "total\r\n", TextEncoding::kWindows1251, "total\n"},
      {"UTF-8", receipt + "\n", TextEncoding::kUtf8, receipt + "\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + receipt, TextEncoding::kUtf8Bom, receipt},
      {"the mark alone", "\xEF\xBB\xBF", TextEncoding::kUtf8Bom, ""},
      {"Windows-1251", receipt_cp + "\r\n", TextEncoding::kWindows1251, receipt + "\n"},
      {"UTF-16LE", "\xFF\xFE" + Utf16("a\r\nb", true) + "\x16\x04", TextEncoding::kUtf16Le,
       "a\nbЖ"},
      {"UTF-16BE", "\xFE\xFF" + Utf16("a\nb\r", false) + "\x04\x16", TextEncoding::kUtf16Be,
       "a\nb\nЖ"},
      {"UTF-16LE, a pair of surrogates", Bytes("\xFF\xFE\x3D\xD8\x00\xDE"), TextEncoding::kUtf16Le,
       "😀"},
      {"UTF-16LE, a lone surrogate and an odd byte",
       Bytes("\xFF\xFE"
             "a\0\n\0\x3D\xD8z\0\x41"),
       TextEncoding::kUtf16Le,
       "a\n\xEF\xBF\xBDz\xEF\xBF\xBD",
       {{2, "\x3D\xD8"}, {2, "\x41"}}},
      {"UTF-8 with its mark keeps its broken bytes apart",
       "\xEF\xBB\xBFok\n\xC0\x80\xE2\x9C",
       TextEncoding::kUtf8Bom,
       "ok\n\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       {{2, "\xC0"}, {2, "\x80"}, {2, "\xE2\x9C"}}},
      {"an overlong NUL is no UTF-8", "\xD0\x96\xC0\x80", TextEncoding::kWindows1251,
       AsCp1251("\xD0\x96\xC0\x80")},
      {"a surrogate in UTF-8 is no UTF-8", "\xD0\x96\xED\xA0\x80", TextEncoding::kWindows1251,
       AsCp1251("\xD0\x96\xED\xA0\x80")},
      {"mostly UTF-8 with one stray byte",
       "Привет\nмир\xFF\n",
       TextEncoding::kWindows1251,
       AsCp1251("Привет\nмир\xFF\n"),
       {},
       true,
       2},
      {"mostly UTF-8 cut at the end",
       "Привет\r\nмир\r\xD0",
       TextEncoding::kWindows1251,
       AsCp1251("Привет\r\nмир\r\xD0"),
       {},
       true,
       3},
      {"Windows-1251 Russian is not mostly UTF-8", receipt_cp + " \xCF\xF0\xE8\xE2\xE5\xF2",
       TextEncoding::kWindows1251, receipt + " Привет"},
      // Line ends: CR LF, a lone CR and a lone LF each end a line; LF then CR is two.
      {"line ends", "a\r\nb\rc\n\nd\n\re", TextEncoding::kWindows1251, "a\nb\nc\n\nd\n\ne"},
      {"every byte value but the line ends, in Windows-1251", "", TextEncoding::kWindows1251, ""},
  };
  // The last case: every byte value, as the window's own file test has it.
  std::string all, all_text;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n') continue;
    all += static_cast<char>(b);
    AppendUtf8(all_text, Cp1251ToUnicode(static_cast<uint8_t>(b)));
  }
  cases[std::size(cases) - 1].bytes = all;
  cases[std::size(cases) - 1].text = all_text;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fed at once and fed a byte at a time, the guess comes out the same.
    EncodingGuess bytewise;
    for (char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
    EXPECT_EQ(bytewise.Result(), c.encoding);
    EXPECT_EQ(bytewise.MostlyUtf8(), c.mostly_utf8);

    const DecodedText read = DecodeText(c.bytes);
    EXPECT_EQ(read.encoding, c.encoding);
    EXPECT_EQ(read.utf8, c.text);
    EXPECT_EQ(read.mostly_utf8, c.mostly_utf8);
    if (c.mostly_utf8) {
      EXPECT_EQ(read.first_bad_line, c.first_bad_line);
    }
    ASSERT_EQ(read.broken.size(), c.broken.size());
    for (size_t k = 0; k < c.broken.size(); ++k) {
      EXPECT_EQ(read.broken[k].line, c.broken[k].first) << k;
      EXPECT_EQ(read.broken[k].bytes, c.broken[k].second) << k;
    }
  }
}

// A text read from a file and written back in the encoding it was read in gives the file's
// bytes again, line ends made CR LF.
TEST(TextReader, SaveRoundTripsInEveryEncoding) {
  const std::string text = "Чек №1 — итог ✓ 😀\tend\n\nlast";
  struct Case {
    TextEncoding encoding;
    std::string bytes;
  } cases[] = {
      {TextEncoding::kUtf8, text},
      {TextEncoding::kUtf8Bom, "\xEF\xBB\xBF" + text},
      {TextEncoding::kUtf16Le, ""},
      {TextEncoding::kUtf16Be, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(EncodingName(c.encoding));
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::string bytes = EncodeText(text, c.encoding);
    if (c.encoding == TextEncoding::kUtf8 || c.encoding == TextEncoding::kUtf8Bom) {
      std::string expected = c.encoding == TextEncoding::kUtf8Bom ? "\xEF\xBB\xBF" + crlf : crlf;
      EXPECT_EQ(bytes, expected);
    }
    const DecodedText again = DecodeText(bytes);
    EXPECT_EQ(again.encoding, c.encoding);
    EXPECT_EQ(again.utf8, text);
    EXPECT_EQ(EncodeText(again.utf8, again.encoding), bytes);
  }
  // UTF-16: the mark, then every character as one or two units; 😀 is D83D DE00.
  EXPECT_EQ(EncodeText("a😀\n", TextEncoding::kUtf16Le), Bytes("\xFF\xFE"
                                                              "a\0\x3D\xD8\x00\xDE\r\0\n\0"));
  EXPECT_EQ(EncodeText("a😀\n", TextEncoding::kUtf16Be),
            Bytes("\xFE\xFF\0a\xD8\x3D\xDE\x00\0\r\0\n"));

  // Windows-1251: every byte value survives; a character the code page lacks becomes "?".
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') all += static_cast<char>(b);
  }
  const DecodedText read = DecodeText(all);
  EXPECT_EQ(EncodeText(read.utf8, read.encoding), all);
  EXPECT_EQ(EncodeText("Ё€日\n", TextEncoding::kWindows1251), "\xA8\x88?\r\n");
  // The text engine's separators are line ends in the file too.
  EXPECT_EQ(EncodeText("a\xE2\x80\xA8"
                       "b\xE2\x80\xA9"
                       "c",
                       TextEncoding::kUtf8),
            "a\r\nb\r\nc");
}

TEST(TextReader, PrintBytesAndTheCharactersToName) {
  struct Case {
    const char* name;
    std::string line;  // UTF-8
    std::string printed;
  } cases[] = {
      {"Windows-1251 characters as their bytes", "Ёж № 5", "\xA8\xE6 \xB9 5"},
      {"a character the code page lacks", "a✓b", "a?b"},
      {"NUL never inside a line", Bytes("a\0b"), "a?b"},
      {"control characters as they stand", "\x1B[1m\x07", "\x1B[1m\x07"},
      {"TAB to the next stop of 8", "a\tb\t\tc",
       "a" + std::string(7, ' ') + "b" + std::string(15, ' ') + "c"},
      {"TAB at a stop", "12345678\tx", "12345678" + std::string(8, ' ') + "x"},
      {"C1 controls other than U+0098 are not in the code page", "\xC2\x85\xC2\x98", "?\x98"},
      {"a line separator is not in the code page",
       "a\xE2\x80\xA8"
       "b",
       "a?b"},
      {"broken UTF-8",
       "a\xFF"
       "b\xD0",
       "a?b?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintLineBytes(c.line), c.printed) << c.name;
  }

  const std::string text = "ok\nЖ✓\x1B\n" + Bytes("\0\x1B✓\n\x07") + "\t\nÅ\xE2\x80\xA8✓";
  const auto named = FindCharsToName(text, TextUse::kPrint);
  ASSERT_EQ(named.size(), 5u);
  EXPECT_EQ(named[0].cp, U'✓');
  EXPECT_EQ(named[0].kind, CharKind::kNotInCp1251);
  EXPECT_EQ(named[0].lines, (std::vector<int64_t>{2, 3, 6}));  // U+2028 ends a line
  EXPECT_EQ(named[0].count, 3);
  EXPECT_EQ(named[1].cp, U'\x1B');
  EXPECT_EQ(named[1].kind, CharKind::kControl);
  EXPECT_EQ(named[1].lines, (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(named[2].kind, CharKind::kNul);
  EXPECT_EQ(named[2].lines, (std::vector<int64_t>{3}));
  EXPECT_EQ(named[3].cp, U'\x07');
  EXPECT_EQ(named[4].cp, U'Å');
  EXPECT_EQ(named[4].lines, (std::vector<int64_t>{5}));

  // Stored in Windows-1251, NUL and control characters are kept: only what it lacks is named.
  const auto stored = FindCharsToName(text, TextUse::kStoreCp1251);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].cp, U'✓');
  EXPECT_EQ(stored[1].cp, U'Å');
  EXPECT_TRUE(FindCharsToName("Привет, мир! №5 «—»\t", TextUse::kPrint).empty());
}

TEST(TextReader, MessagesNeverCarryControlCharactersRaw) {
  EXPECT_EQ(DescribeChar(U'✓'), "\"✓\" (U+2713)");
  EXPECT_EQ(DescribeChar(0x1B), "\\x1B");
  EXPECT_EQ(DescribeChar(0x2028), "U+2028");
  EXPECT_EQ(DescribeChar(0x85), "U+0085");
  EXPECT_EQ(DescribeChar(0x202E), "U+202E");  // turns the text after it around
  EXPECT_EQ(DescribeChar(0x1F600), "\"😀\" (U+1F600)");
  EXPECT_EQ(EscapeForMessage("a\x1B[31mb\xE2\x80\xA8\xFF/файл"), "a\\x1B[31mbU+2028\\xFF/файл");
  EXPECT_EQ(HexBytes("\xC0\x80"), "C0 80");
}

// Random bytes in random pieces: the decoder neither loses nor invents a line, and its
// characters are those of the whole text decoded at once.
TEST(TextReader, PiecesOfAnySizeDecodeAlike) {
  std::mt19937 random(16);
  const std::string alphabet = Bytes("ab\r\n\0\xD0\x96\xE2\x9C\x93\xF0\x9F\x98\x80\xFF\xC0");
  for (TextEncoding encoding : {TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be,
                                TextEncoding::kWindows1251}) {
    std::string bytes;
    for (int k = 0; k < 2000; ++k) bytes += alphabet[random() % alphabet.size()];
    struct Collect : TextDecoder::Sink {
      std::string text;
      void Char(char32_t cp) override { AppendUtf8(text, cp); }
      void LineEnd() override { text += '\n'; }
      void Broken(std::string_view b) override { text += "<" + HexBytes(b) + ">"; }
    } whole, pieces;
    TextDecoder at_once(encoding, whole);
    at_once.Feed(bytes);
    at_once.Finish();
    TextDecoder piecewise(encoding, pieces);
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min<size_t>(random() % 5, bytes.size() - at);
      piecewise.Feed(std::string_view(bytes).substr(at, n));
      at += n;
    }
    piecewise.Finish();
    EXPECT_EQ(pieces.text, whole.text) << EncodingName(encoding);
    EXPECT_EQ(piecewise.line(), at_once.line());
  }
}

}  // namespace
}  // namespace kront
