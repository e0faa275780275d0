/*
 * Checks that StateReportLines turns a state reply, given as hex text, into five display lines:
 * mode, submode, date, time and serial number. It also checks that a reply too short to hold every
 * field gives a result that tests false. The tests build replies with StateReply, which fills any
 * byte not set with 00. HEXStr2Int is checked on its own, with the texts it accepts and those it
 * rejects with ConversionError.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "state_report.h"

namespace kront {
namespace {

// A state reply as hex text: 43 bytes (LEN 28h) with the given bytes set, all others 00.
std::string StateReply(const std::map<int, int>& bytes, int total = 43) {
  // Each byte becomes two uppercase hex digits, so k counts bytes, not characters.
  std::string hex;
  for (int k = 0; k < total; ++k) {
    int v = 0;
    if (k == 0) v = 0x06;
    if (k == 1) v = 0x02;
    if (k == 2) v = 0x28;
    if (k == 3) v = 0x11;
    // Bytes 0–3 default to ACK, STX, LEN 28h and 11h; a key in `bytes` overrides any byte, the
    // header included.
    if (auto it = bytes.find(k); it != bytes.end()) v = it->second;
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v);
    hex += buf;
  }
  return hex;
}

// A register in a closed shift with paper, on 15.03.25 at 09:05, serial number 123456.
TEST(StateReport, ClosedShiftWithPaper) {
  // Bytes 28–30 are day, month and year, and 31–32 are hour and minute. Bytes 35–38 hold the
  // serial number low byte first: 40 E2 01 00 is 0001E240h, which is 123456.
  const auto lines = StateReportLines(StateReply({{18, 0x04},
                                                  {19, 0x00},
                                                  {28, 0x0F},
                                                  {29, 0x03},
                                                  {30, 0x19},
                                                  {31, 0x09},
                                                  {32, 0x05},
                                                  {35, 0x40},
                                                  {36, 0xE2},
                                                  {37, 0x01},
                                                  {38, 0x00}}));
  ASSERT_TRUE(lines);
  EXPECT_EQ((*lines)[0], "Режим ФР -Закрытая смена.");
  EXPECT_EQ((*lines)[1], "Подрежим ФР -Бумага есть.");
  EXPECT_EQ((*lines)[2], "Дата  15.03.25");
  EXPECT_EQ((*lines)[3], "Время  09-05");
  EXPECT_EQ((*lines)[4], "Заводской номер  123456");
}

// A mode without a name falls back to two hex digits (00, 0A, 14). Date parts print in decimal
// without a range check, so year 64h shows "100". The serial number is signed 32-bit, so FF FF FF
// FF is -1 and 80h in byte 38 alone is INT32_MIN.
TEST(StateReport, FieldCases) {
  struct Case {
    std::map<int, int> bytes;
    int line;
    const char* expected;
  } cases[] = {
      {{{18, 0x01}}, 0, "Режим ФР -Выдача данных."},
      {{{18, 0x09}}, 0, "Режим ФР -Режим разрешения тех.обнуления."},
      {{{18, 0x00}}, 0, "Режим ФР -00"},
      {{{18, 0x0A}}, 0, "Режим ФР -0A"},
      {{{18, 0x14}}, 0, "Режим ФР -14"},
      {{{19, 0x03}}, 1, "Подрежим ФР -После активного отсутствия бумаги."},
      {{{19, 0x04}}, 1, "Подрежим ФР -04"},
      {{{28, 1}, {29, 1}, {30, 0}}, 2, "Дата  01.01.00"},
      {{{28, 1}, {29, 1}, {30, 0x64}}, 2, "Дата  01.01.100"},
      {{{28, 0xFF}, {29, 1}, {30, 1}}, 2, "Дата  255.01.01"},
      {{{31, 0}, {32, 0}}, 3, "Время  00-00"},
      {{{31, 0x17}, {32, 0x3B}}, 3, "Время  23-59"},
      {{}, 4, "Заводской номер  0"},
      {{{35, 0xFF}, {36, 0xFF}, {37, 0xFF}, {38, 0xFF}}, 4, "Заводской номер  -1"},
      {{{38, 0x80}}, 4, "Заводской номер  -2147483648"},
  };
  for (const auto& c : cases) {
    const auto lines = StateReportLines(StateReply(c.bytes));
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[c.line], c.expected);
  }
}

TEST(StateReport, NeedsEveryField) {
  // The serial number ends with reply byte 38: 39 bytes (LEN 24h) are enough, 38 are not.
  EXPECT_TRUE(StateReportLines(StateReply({}, 39)));
  EXPECT_FALSE(StateReportLines(StateReply({}, 38)));
  // Empty text holds no header either, so it gives no lines.
  EXPECT_FALSE(StateReportLines(""));
}

TEST(HEXStr2Int, Conversions) {
  const std::pair<const char*, int32_t> good[] = {
      {"", 0},
      {"1F", 31},
      {"$1F", 31},
      {"ff", 255},
      {"0001E240", 123456},
      {"FFFFFFFF", -1},
      {"000000000001", 1},
      {"80000000", INT32_MIN},
  };
  // A leading "$" and either letter case are taken, and empty text is 0. Extra leading zeros pass
  // while the value fits 32 bits, and eight digits wrap into negatives.
  for (const auto& [text, value] : good) EXPECT_EQ(HEXStr2Int(text), value) << text;

  // Rejected: a bare or doubled "$", a non-hex digit, any blank, a sign, an "0x" prefix and a
  // value wider than 32 bits.
  for (const char* text : {"$", "G1", " 1F", "1F ", "-1", "+1", "100000000", "$$1", "0x1F"}) {
    EXPECT_THROW(HEXStr2Int(text), ConversionError) << text;
  }
}

}  // namespace
}  // namespace kront
