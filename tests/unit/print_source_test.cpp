// The print job's lines from a file: wrapping at the print commands' widths, line ends,
// encodings, and reading on demand.
#include "print_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "codec.h"

namespace kront {
namespace {

namespace fs = std::filesystem;

// One print line as the test expects it. The text is UTF-8 so the cases stay readable, and it is
// compared after converting the source's Windows-1251 text back. file_line counts the file's lines
// from 1, and part counts the pieces of one wrapped file line from 1.
struct Expected {
  std::string text;  // UTF-8
  int64_t file_line;
  int part;
};

// Each test gets a fresh temporary directory for its input files and a temporary file that
// collects the messages PrintSource writes. TearDown closes that file and removes the directory
// with everything in it.
class PrintSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal. A null result stops SetUp through the ASSERT.
    char tmpl[] = "/tmp/kront-print-source.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    messages_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(messages_);
    fs::remove_all(dir_);
  }

  std::string File(const std::string& bytes) {
    // Files are named f0, f1, ... in the order File is called within one test. The expected
    // messages in Encodings rely on this: its sixth and seventh cases read f5 and f6.
    const std::string path = (dir_ / ("f" + std::to_string(files_++))).string();
    // Binary mode keeps CR and LF exactly as given, which the line-end cases need. The temporary
    // stream is closed at the end of the statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Every print line of the file, read the way the print job reads it.
  std::vector<PrintLine> All(PrintSource& source) {
    std::vector<PrintLine> lines;
    // As the job does, Count is asked again before each line with the index of the line due, and
    // the loop stops once the count no longer exceeds it. For "a\nb\nc\n" the counts are 2, 3, 3,
    // so three lines are read.
    for (int i = 0; i < source.Count(i); ++i) lines.push_back(source.Line(i));
    return lines;
  }

  std::string Messages() {
    // Flushing first makes writes through the same FILE reach the file before it is read back, and
    // rewinding reads it from its start.
    std::fflush(messages_);
    std::rewind(messages_);
    std::string text;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, messages_)) text.append(buf, n);
    return text;
  }

  fs::path dir_;
  int files_ = 0;
  std::FILE* messages_ = nullptr;
};

// The cases are written in UTF-8 and turned into the Windows-1251 bytes a file read as kCp1251
// must hold.
std::string Cp(const std::string& utf8) { return Utf8ToCp1251(utf8); }

TEST_F(PrintSourceTest, WrapsLongLinesWithoutLosingText) {
  // 36 is the width of an ordinary print line, so a36 fills one exactly.
  const std::string a36(36, 'a');
  // Worked cases: two blanks and 40 x's give 2+34 and 6, since leading blanks are no break.
  // a36+"!bc" is cut at 35 so no piece begins with "!". "a" plus 50 "!" gives "a" with 35 "!",
  // then the last 15 behind an added blank.
  struct Case {
    const char* name;
    std::string utf8;
    std::vector<Expected> lines;
  } cases[] = {
      {"the receipt line that used to lose its end",
       "Позиция: Молоко 3.2%, 1 л x 2 = 178.00 руб.",
       {{"Позиция: Молоко 3.2%, 1 л x 2 = ", 1, 1}, {"178.00 руб.", 1, 2}}},
      {"exactly the width", a36, {{a36, 1, 1}}},
      {"one over, no blank: cut at the width", a36 + "b", {{a36, 1, 1}, {"b", 1, 2}}},
      {"a blank just past the width goes with the rest", a36 + " b", {{a36, 1, 1}, {" b", 1, 2}}},
      {"leading blanks are no break",
       "  " + std::string(40, 'x'),
       {{"  " + std::string(34, 'x'), 1, 1}, {std::string(6, 'x'), 1, 2}}},
      {"a \"!\" line wraps at 19, each piece a \"!\" line",
       "!Короткая строка с восклицанием длинная",
       {{"!Короткая строка с ", 1, 1}, {"!восклицанием ", 1, 2}, {"!длинная", 1, 3}}},
      {"a \"!\" line of exactly 19",
       "!" + std::string(19, 'c'),
       {{"!" + std::string(19, 'c'), 1, 1}}},
      {"\"!\" alone and an empty line", "!\r\n\r\n", {{"!", 1, 1}, {"", 2, 1}}},
      {"a piece of an ordinary line never begins with \"!\"",
       a36 + "!bc",
       {{std::string(35, 'a'), 1, 1}, {"a!bc", 1, 2}}},
      {"a run of \"!\" too long to break in front of goes on behind a blank",
       "a" + std::string(50, '!'),
       {{"a" + std::string(35, '!'), 1, 1}, {" " + std::string(15, '!'), 1, 2}}},
      {"a blank before the width is the break",
       "one two three four five six seven eight nine",
       {{"one two three four five six seven ", 1, 1}, {"eight nine", 1, 2}}},
      {"CR LF, CR and LF each end a line; a final end adds none",
       "a\r\nb\rc\n\nd\n",
       {{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 1}, {"", 4, 1}, {"d", 5, 1}}},
      {"two final ends leave one empty line", "a\n\n", {{"a", 1, 1}, {"", 2, 1}}},
      {"an empty file has no line", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Encoding is forced to kCp1251, so no detection happens and each case tests wrapping and line
    // ends alone.
    PrintSource source(File(Cp(c.utf8)), InputEncoding::kCp1251, messages_);
    const auto lines = All(source);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(Cp1251ToUtf8(lines[k].text), c.lines[k].text) << k;
      EXPECT_EQ(lines[k].file_line, c.lines[k].file_line) << k;
      EXPECT_EQ(lines[k].part, c.lines[k].part) << k;
    }
  }
}

// Random text of words, blanks, "!" and all other byte values: the pieces of every line fit
// their command, only the pieces of "!" lines begin with "!", and put together they are the
// line again (but for a blank put in front of a piece that would begin with "!").
TEST_F(PrintSourceTest, PiecesAlwaysFitAndAddUpToTheLine) {
  // The fixed seed makes the text, and any failure, the same on every run.
  std::mt19937 random(7);
  // Blanks and "!" appear several times to make them likelier; three high bytes and a NUL complete
  // it. The NUL is appended apart because a literal would end at it.
  const std::string alphabet = std::string("  !!!!ab\xC0\xFF\x98") + '\0';
  std::vector<std::string> lines;
  std::string file;
  for (int n = 0; n < 400; ++n) {
    std::string line;
    // Lengths run from 0 to 129, so there are empty lines and lines over both widths.
    const int length = static_cast<int>(random() % 130);
    for (int k = 0; k < length; ++k) line += alphabet[random() % alphabet.size()];
    lines.push_back(line);
    // Every line, the last included, ends in CR LF. A final end adds no line, so the file has
    // exactly 400.
    file += line + "\r\n";
  }
  PrintSource source(File(file), InputEncoding::kCp1251, messages_);
  std::vector<std::string> joined(lines.size());
  // joined rebuilds each file line from its pieces in the order the source yields them, indexed by
  // file_line - 1.
  for (const PrintLine& piece : All(source)) {
    ASSERT_GE(piece.file_line, 1);
    ASSERT_LE(piece.file_line, static_cast<int64_t>(lines.size()));
    const std::string& line = lines[piece.file_line - 1];
    const bool bang = !piece.text.empty() && piece.text[0] == '!';
    // A "!" piece may hold "!" plus kShortLineChars characters; an ordinary piece may hold
    // kPrintLineChars.
    EXPECT_LE(piece.text.size(), bang ? 1 + kShortLineChars : kPrintLineChars) << piece.file_line;
    // A "!" line sends its text after the "!"; an ordinary one sends all of it.
    const bool bang_line = !line.empty() && line[0] == '!';
    EXPECT_EQ(bang, bang_line) << piece.file_line << " part " << piece.part;
    std::string text = bang ? piece.text.substr(1) : piece.text;
    std::string& so_far = joined[piece.file_line - 1];
    const std::string rest = bang_line ? line.substr(1) : line;
    // The blank is dropped only when the file's own text at the join is not a blank. For "a" plus
    // 50 "!", the second piece starts " !" while the line has "!" there, so the blank is removed.
    if (piece.part > 1 && text.size() > 1 && text[0] == ' ' && text[1] == '!' &&
        rest.compare(so_far.size(), 1, " ") != 0) {
      text.erase(0, 1);  // the blank put in front of a run of "!"
    }
    so_far += text;
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    const bool bang_line = !lines[k].empty() && lines[k][0] == '!';
    std::string sent = bang_line ? lines[k].substr(1) : lines[k];
    // NUL comes out as "?", as the Encodings messages state, so the expected text does the same.
    std::replace(sent.begin(), sent.end(), '\0', '?');  // NUL never goes inside a line
    EXPECT_EQ(joined[k], sent) << "line " << k + 1;
  }
}

TEST_F(PrintSourceTest, Encodings) {
  // The receipt has non-ASCII characters in both encodings, which gives detection something to
  // decide on.
  const std::string receipt = "Чек №1 — итог";  // "—" and "№" are in Windows-1251 too
  struct Case {
    const char* name;
    std::string bytes;
    InputEncoding encoding;
    TextEncoding settled;
    std::string first_line;  // UTF-8
    std::string messages;    // all of them
  } cases[] = {
      {"UTF-8 found", receipt + "\n", InputEncoding::kAuto, TextEncoding::kUtf8, receipt, ""},
      {"Windows-1251 found", Cp(receipt) + "\n", InputEncoding::kAuto, TextEncoding::kWindows1251,
       receipt, ""},
      {"plain ASCII is Windows-1251", "total 12.00\n", InputEncoding::kAuto,
       TextEncoding::kWindows1251, "total 12.00", ""},
      {"a byte order mark is no text", "\xEF\xBB\xBF" + receipt, InputEncoding::kAuto,
       TextEncoding::kUtf8Bom, receipt, ""},
      {"UTF-16LE", std::string("\xFF\xFE\x16\x04z\0\n\0", 8), InputEncoding::kAuto,
       TextEncoding::kUtf16Le, "Жz", ""},
      {"one bad sequence in a short text makes it Windows-1251", receipt + "\xFF",
       InputEncoding::kAuto, TextEncoding::kWindows1251, Cp1251ToUtf8(receipt + "\xFF"),
       "kront-cli: line 1: the byte FF is not UTF-8, so " + dir_.string() +
           "/f5 is read as Windows-1251; --encoding=utf-8 reads it as UTF-8\n"},
      {"a sequence cut by the end makes it Windows-1251", "a\n" + receipt + "\xD0",
       InputEncoding::kAuto, TextEncoding::kWindows1251, "a",
       "kront-cli: line 2: the byte D0 is not UTF-8, so " + dir_.string() +
           "/f6 is read as Windows-1251; --encoding=utf-8 reads it as UTF-8\n"},
      {"an overlong form in a short text makes it Windows-1251", "Ж\xC1\x81\xC1\x81",
       InputEncoding::kAuto, TextEncoding::kWindows1251, Cp1251ToUtf8("Ж\xC1\x81\xC1\x81"), ""},
      {"a character Windows-1251 lacks", "ok\nтак ✓ да\n", InputEncoding::kUtf8,
       TextEncoding::kUtf8, "ok",
       "kront-cli: line 2: \"✓\" (U+2713) is not in Windows-1251, printed as \"?\"\n"},
      {"bytes that are not UTF-8", "a\xC0\x80z\xD0\n", InputEncoding::kUtf8, TextEncoding::kUtf8,
       "a??z?",
       "kront-cli: line 1: the byte C0 is not UTF-8, printed as \"?\"\n"
       "kront-cli: line 1: the byte 80 is not UTF-8, printed as \"?\"\n"
       "kront-cli: line 1: the byte D0 is not UTF-8, printed as \"?\"\n"},
      {"the end inside a sequence", "ab\xE2\x9C", InputEncoding::kUtf8, TextEncoding::kUtf8, "ab?",
       "kront-cli: line 1: the bytes E2 9C are not UTF-8, printed as \"?\"\n"},
      {"NUL and control characters", std::string("a\0b\x1B[1m\n\x1B\x07\0\n", 12),
       InputEncoding::kCp1251, TextEncoding::kWindows1251, "a?b\x1B[1m",
       "kront-cli: line 1: NUL (\\x00) would end the line there, printed as \"?\"\n"
       "kront-cli: line 1: control character \\x1B is sent as it stands (named once per file)\n"
       "kront-cli: line 2: control character \\x07 is sent as it stands (named once per file)\n"
       "kront-cli: line 2: NUL (\\x00) would end the line there, printed as \"?\"\n"},
      {"TAB", "a\tb", InputEncoding::kAuto, TextEncoding::kWindows1251, "a       b", ""},
      {"Windows-1251 forced on UTF-8 bytes", "Ч", InputEncoding::kCp1251,
       TextEncoding::kWindows1251, "Р§", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintSource source(File(c.bytes), c.encoding, messages_);
    // The settled encoding is checked before Count or Line is called.
    EXPECT_EQ(source.encoding(), c.settled);
    // This makes Line(0) a real line before its text is compared.
    ASSERT_GE(source.Count(0), 1);
    EXPECT_EQ(Cp1251ToUtf8(source.Line(0).text), c.first_line);
    All(source);
    EXPECT_EQ(Messages(), c.messages);
    // Start the next case on an empty file of messages.
    std::fclose(messages_);
    messages_ = std::tmpfile();
  }
}

// The job takes the count before every line: the line due and the one after it are known,
// the rest is not read yet; an earlier line asked for again is read again.
TEST_F(PrintSourceTest, CountsAsTheJobGoes) {
  PrintSource source(File("a\nb\nc\n"), InputEncoding::kCp1251, messages_);
  // At index 0 only the due line and the next are known, so the count is 2. At the last index the
  // count equals 3, which tells the job it ends after that line.
  EXPECT_EQ(source.Count(0), 2);
  EXPECT_EQ(source.Count(1), 3);
  EXPECT_EQ(source.Count(2), 3);  // the last line: the job ends after it
  EXPECT_EQ(source.Count(3), 3);  // no line 3
  EXPECT_EQ(source.Line(2).text, "c");
  EXPECT_EQ(source.Line(0).text, "a");
  EXPECT_EQ(source.Line(1).text, "b");
  // An index past the end gives empty text.
  EXPECT_EQ(source.Line(7).text, "");

  PrintSource empty(File(""), InputEncoding::kAuto, messages_);
  EXPECT_EQ(empty.Count(0), 0);
  // /dev/null reads as empty and counts 0 lines, while /dev/zero is refused as a device below.
  PrintSource null("/dev/null", InputEncoding::kAuto, messages_);  // empty input, no device
  EXPECT_EQ(null.Count(0), 0);
}

TEST_F(PrintSourceTest, InputsThatAreNoTextFile) {
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "/dev/zero is a device, not a text file"},
      {dir_.string(), dir_.string() + " is a directory, not a text file"},
      {(dir_ / "missing").string(), "cannot read " + (dir_ / "missing").string() + ": "},
  };
  // Each path must make the constructor throw InputError. For the missing file only the start of
  // the message is fixed, since the system's reason follows it.
  for (const auto& c : cases) {
    try {
      PrintSource source(c.path, InputEncoding::kAuto, messages_);
      ADD_FAILURE() << c.path << " was taken";
    } catch (const InputError& e) {
      // rfind with position 0 returns 0 only when what() begins with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace kront
