// The settings store's registry calls on Windows, checked against the registry as Windows' own
// reg.exe shows it. Every test works in a scratch key of its own under HKEY_CURRENT_USER.

#include <windows.h>

#include <cstdio>
#include <string>

#include "../../host/registry_win32.h"
#include "win32_support.h"

namespace kront::testing {
namespace {

namespace registry = kront::registry;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

  // Stores raw data of any type, as another program might have.
  void Store(const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data,
             DWORD bytes) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }

  const std::wstring key = L"Kront_FR_test_" + std::to_wstring(GetCurrentProcessId());
  const std::wstring prt = key + L"\\Prt";
};

// What `reg query` prints for a key (Windows' own view of the types and texts).
std::string RegQuery(const std::wstring& key) {
  std::string command = "reg query \"HKCU\\";
  for (const wchar_t c : key) command += static_cast<char>(c);
  command += "\" 2>&1";
  std::string out;
  if (FILE* p = _popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    _pclose(p);
  }
  return out;
}

TEST_F(RegistryTest, ACreatedKeyIsEmptyAndAWrittenValueIsAStringOfItsOwnSubkey) {
  ASSERT_TRUE(registry::CreateKey(key));
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD subkeys = 99, values = 99;
  RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(h);
  EXPECT_EQ(subkeys, 0u);
  EXPECT_EQ(values, 0u);

  ASSERT_TRUE(registry::WriteText(prt, L"prtok", L"7"));
  const std::string shown = RegQuery(prt);
  std::printf("[ reg query ]\n%s", shown.c_str());
  EXPECT_NE(shown.find("prtok    REG_SZ    7"), std::string::npos) << shown;

  // The data is the text and its final zero, in the registry's own characters.
  DWORD type = 0, bytes = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, prt.c_str(), L"prtok", RRF_RT_ANY | RRF_NOEXPAND, &type,
                         nullptr, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 2 * sizeof(wchar_t));
}

TEST_F(RegistryTest, WhatIsReadFromEachKindOfStoredValue) {
  struct Case {
    const char* what;
    DWORD type;
    std::wstring data;  // stored as it stands, zeros included
    bool with_final_zero;
    std::optional<std::wstring> read;
  };
  const Case cases[] = {
      {"text", REG_SZ, L"115200", true, L"115200"},
      {"text stored without its final zero", REG_SZ, L"9600", false, L"9600"},
      {"text with a zero inside", REG_SZ, std::wstring(L"12\0junk", 7), true, L"12"},
      {"no data at all", REG_SZ, L"", false, L""},
      {"expandable text, left unexpanded", REG_EXPAND_SZ, L"%SystemRoot%\\x", true,
       L"%SystemRoot%\\x"},
      {"Cyrillic text", REG_SZ, L"Порт", true, L"Порт"},
      {"a number, not text", REG_DWORD, std::wstring(L"\x0007\0", 2), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD bytes =
        static_cast<DWORD>((c.data.size() + (c.with_final_zero ? 1 : 0)) * sizeof(wchar_t));
    Store(prt, L"prtok", c.type, c.data.c_str(), bytes);
    EXPECT_EQ(registry::ReadText(prt, L"prtok"), c.read);
  }
  // A text written is read back unchanged, Cyrillic included.
  ASSERT_TRUE(registry::WriteText(prt, L"prtok", L"Порт 3"));
  EXPECT_EQ(registry::ReadText(prt, L"prtok"), std::optional<std::wstring>(L"Порт 3"));
}

TEST_F(RegistryTest, AMissingKeyOrValueReadsAsNothing) {
  EXPECT_EQ(registry::ReadText(prt, L"prtok"), std::nullopt);
  ASSERT_TRUE(registry::CreateKey(prt));
  EXPECT_EQ(registry::ReadText(prt, L"prtok"), std::nullopt);
}

}  // namespace
}  // namespace kront::testing
