#pragma once
// The serial ports Windows knows of, for the port list where Qt Serial Port is not there.
#ifdef _WIN32

#include <string>
#include <vector>

namespace kront {

// The device paths (\\.\COM3) of the ports the drivers registered under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, in the registry's order; empty when the key
// is missing. Read with the registry's own calls: the value names there hold backslashes
// (\Device\Serial0), which QSettings cannot address.
std::vector<std::string> RegisteredComPorts();

}  // namespace kront

#endif
