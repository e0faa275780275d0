#pragma once
// The register's error codes as Russian texts for the status bar.

#include <string>
#include <string_view>

namespace kront {

// Message for a two-character upper-case code text ("00", "4F"), or "Ошибка" when the code is
// not in the table. Exact, case-sensitive lookup.
std::string_view ErrorMessage(std::string_view code_text);

// The status text for a completed reply held as hex text: message, "-", code text, where the
// code text is characters 9 and 10 of the reply text (the error code byte), or "нет связи"
// when the text is shorter than 10 characters.
std::string ErrorReportText(const std::string& otwet_hex);

}  // namespace kront
