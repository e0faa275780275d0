#include "state_report.h"

#include <cstdio>
#include <string_view>

namespace kront {
namespace {

struct TableEntry {
  std::string_view key;
  std::string_view text;
};

constexpr TableEntry kModes[] = {
    {"01", "Выдача данных."},
    {"02", "Открытая смена,24 часа не кончились."},
    {"03", "Открытая смена,24 часа кончились."},
    {"04", "Закрытая смена."},
    {"05", "Блокировка по неправильному паролю НП."},
    {"06", "Ожидание подтверждения ввода даты."},
    {"07", "Разрешение изменения положения десятичной точки."},
    {"08", "Открытый документ."},
    {"09", "Режим разрешения тех.обнуления."},
};

constexpr TableEntry kSubmodes[] = {
    {"00", "Бумага есть."},
    {"01", "Пассивное отсутствие бумаги."},
    {"02", "Активное отсутствие бумаги."},
    {"03", "После активного отсутствия бумаги."},
};

// The table's text for a two-digit key; a key not in the table stands as itself.
template <size_t N>
std::string Lookup(const TableEntry (&table)[N], std::string_view key) {
  for (const auto& e : table) {
    if (e.key == key) return std::string(e.text);
  }
  return std::string(key);
}

// Reply byte k of the hex text as its two characters.
std::string_view ByteText(const std::string& hex, int k) {
  return std::string_view(hex).substr(2 * static_cast<size_t>(k), 2);
}

// A byte value in decimal with at least two digits.
std::string TwoDigits(const std::string& hex, int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", HEXStr2Int(std::string(ByteText(hex, k))));
  return buf;
}

// The last reply byte the report reads is byte 38, so the text needs 78 characters.
constexpr size_t kReportChars = 78;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

int32_t HEXStr2Int(const std::string& text) {
  if (text.empty()) return 0;
  const std::string_view digits =
      text[0] == '$' ? std::string_view(text).substr(1) : std::string_view(text);
  uint64_t value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (!IsHexDigit(c)) {
      ok = false;
      break;
    }
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + d;
    if (value > 0xFFFFFFFFull) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    const std::string shown = text[0] == '$' ? text : "$" + text;
    throw ConversionError(shown);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<StateFields> StateReportFields(const std::string& hex) {
  if (hex.size() < kReportChars) return std::nullopt;
  StateFields f;
  f.mode = Lookup(kModes, ByteText(hex, 18));
  f.submode = Lookup(kSubmodes, ByteText(hex, 19));
  f.date = TwoDigits(hex, 28) + "." + TwoDigits(hex, 29) + "." + TwoDigits(hex, 30);
  f.time = TwoDigits(hex, 31) + "-" + TwoDigits(hex, 32);
  // The serial number is sent least significant byte first.
  std::string serial_hex;
  for (int k = 38; k >= 35; --k) serial_hex += ByteText(hex, k);
  f.serial = std::to_string(HEXStr2Int(serial_hex));
  return f;
}

std::optional<std::array<std::string, 5>> StateReportLines(const std::string& hex) {
  const auto f = StateReportFields(hex);
  if (!f) return std::nullopt;
  return std::array<std::string, 5>{
      "Режим ФР -" + f->mode, "Подрежим ФР -" + f->submode,    "Дата  " + f->date,
      "Время  " + f->time,    "Заводской номер  " + f->serial,
  };
}

}  // namespace kront
