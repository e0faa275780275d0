#include "com_ports_win32.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <map>

namespace kront {
namespace {

// The data of every REG_SZ value under SERIALCOMM: the ports' names.
std::vector<std::string> SerialCommNames() {
  std::vector<std::string> names;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &h) != ERROR_SUCCESS)
    return names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    char data[64] = {};
    DWORD name_size = sizeof name, data_size = sizeof data - 1, type = 0;
    const LONG rc = RegEnumValueA(h, index, name, &name_size, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A value too long for a port's name is no port's name; the others are read on.
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    names.emplace_back(data);  // the data ends at its first zero; `data` holds one more
  }
  RegCloseKey(h);
  return names;
}

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

// The Ports class's devices present: the port name each was given (the "PortName" value of
// its device key) and its friendly name. A device without either is left out.
std::vector<std::pair<std::string, std::string>> PortsClassNames() {
  std::vector<std::pair<std::string, std::string>> names;
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    wchar_t friendly[256] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type,
                                           reinterpret_cast<BYTE*>(friendly),
                                           sizeof friendly - sizeof(wchar_t), nullptr) ||
        type != REG_SZ)
      continue;
    const HKEY key =
        SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t port[64] = {};
    DWORD size = sizeof port - sizeof(wchar_t);
    const LONG rc =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS && type == REG_SZ) names.emplace_back(Utf8(port), Utf8(friendly));
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}

}  // namespace

unsigned ComPortNumber(const std::string& name) {
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t i = upper.rfind("\\\\.\\", 0) == 0 ? 4 : 0;
  if (upper.compare(i, 3, "COM") != 0) return 0;
  i += 3;
  if (i == upper.size() || upper.size() - i > 3) return 0;  // at most COM999: no overflow
  unsigned number = 0;
  for (; i < upper.size(); ++i) {
    if (upper[i] < '0' || upper[i] > '9') return 0;
    number = number * 10 + static_cast<unsigned>(upper[i] - '0');
  }
  return number;
}

std::vector<ComPortFacts> NameComPorts(
    const std::vector<std::string>& registered,
    const std::vector<std::pair<std::string, std::string>>& named) {
  std::map<unsigned, std::string> by_number;
  for (const auto& [port, friendly] : named) {
    const unsigned number = ComPortNumber(port);
    if (number != 0 && !friendly.empty()) by_number.emplace(number, friendly);
  }
  std::map<unsigned, std::string> ports;  // ordered by number, each once
  for (const std::string& port : registered) {
    const unsigned number = ComPortNumber(port);
    if (number == 0) continue;
    const auto name = by_number.find(number);
    ports.emplace(number, name != by_number.end() ? name->second : "COM" + std::to_string(number));
  }
  std::vector<ComPortFacts> facts;
  for (const auto& [number, name] : ports) facts.push_back({number, name});
  return facts;
}

std::vector<ComPortFacts> RegisteredComPorts() {
  const std::vector<std::string> registered = SerialCommNames();
  // SetupAPI is asked only when there is a port to name.
  return registered.empty() ? std::vector<ComPortFacts>{}
                            : NameComPorts(registered, PortsClassNames());
}

}  // namespace kront
