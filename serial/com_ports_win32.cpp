#include "com_ports_win32.h"

#include <windows.h>

namespace kront {

std::vector<std::string> RegisteredComPorts() {
  std::vector<std::string> paths;
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return paths;
  for (DWORD index = 0;; ++index) {
    char name[256];
    char data[64] = {};
    DWORD name_size = sizeof name, data_size = sizeof data - 1, type = 0;
    const LONG rc = RegEnumValueA(h, index, name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // A value too long for a port's name is no port's name; the others are read on.
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string port(data);  // the data ends at its first zero; `data` holds one more
    if (port.rfind("COM", 0) == 0) paths.push_back("\\\\.\\" + port);
  }
  RegCloseKey(h);
  return paths;
}

}  // namespace kront
