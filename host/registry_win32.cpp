#include "registry_win32.h"

#include <windows.h>

#include <vector>

namespace kront::registry {

bool CreateKey(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

std::optional<std::wstring> ReadText(const std::wstring& key, const std::wstring& name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::wstring> text;
  // Asked again if the value grew between the two calls.
  for (LONG rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
       rc == ERROR_SUCCESS;) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &got);
    if (rc == ERROR_MORE_DATA) {
      size = got;
      rc = ERROR_SUCCESS;
      continue;
    }
    // RegQueryValueExW neither expands REG_EXPAND_SZ nor guarantees a final zero: the vector
    // has one more, and the text ends at the first.
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
      text = std::wstring(data.data());
    break;
  }
  RegCloseKey(h);
  return text;
}

bool WriteText(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD bytes =
      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the final zero
  const bool ok =
      RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     bytes) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

}  // namespace kront::registry
