#pragma once
// The full-state reply decoded into five readable lines: mode, submode, date, time and the
// register's serial number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "errors.h"
#include "report.h"

namespace kront {

// "$"-prefixed or bare hexadecimal text to a 32-bit value returned as signed ("FFFFFFFF" is
// -1); the empty text gives 0. Throws ConversionError for anything else.
int32_t HEXStr2Int(const std::string& text);

// The report's five fields (UTF-8) for a state reply held as hex text, or nothing when the
// text is too short to hold every field.
std::optional<StateFields> StateReportFields(const std::string& otwet_hex);

// The five report lines (UTF-8) for a state reply held as hex text, or nothing when the text
// is too short to hold every field.
std::optional<std::array<std::string, 5>> StateReportLines(const std::string& otwet_hex);

}  // namespace kront
