#pragma once
// The Windows side of the settings store: text values under HKEY_CURRENT_USER, read and written
// with the registry's own calls. No Qt, so that its tests run in the Qt-free Windows build.
#ifdef _WIN32

#include <optional>
#include <string>

namespace kront::registry {

// Opens the key `key` under HKEY_CURRENT_USER with full access, creating it when missing.
// False if it can neither be opened nor created.
bool CreateKey(const std::wstring& key);

// The text of value `name` in `key`: a REG_SZ or a REG_EXPAND_SZ value (its variables left as
// they stand), up to its first zero character; a value with no data is the empty text. Nothing
// when the key or the value is missing, or the value holds something other than text.
std::optional<std::wstring> ReadText(const std::wstring& key, const std::wstring& name);

// Stores `text` as a REG_SZ value, creating the key when missing. False if it cannot.
bool WriteText(const std::wstring& key, const std::wstring& name, const std::wstring& text);

}  // namespace kront::registry

#endif
