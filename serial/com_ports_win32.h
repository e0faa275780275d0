#pragma once
// The serial ports Windows knows of, for the port box and `kront-cli ports` where Qt Serial
// Port is not there.
#ifdef _WIN32

#include <string>
#include <utility>
#include <vector>

namespace kront {

// One registered port: its number (COM15 is 15), as the port box and the exchange take it, and
// the name Windows gives its device ("USB-SERIAL CH340 (COM15)"), UTF-8.
struct ComPortFacts {
  unsigned number = 0;
  std::string name;
  bool operator==(const ComPortFacts&) const = default;
};

// The number of a port named as Windows names it: "COM15" or "\\.\COM15", any case; 0 for any
// other text (COM0 is no port either).
unsigned ComPortNumber(const std::string& name);

// The ports registered under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (`registered`,
// the data of its values, "COM15"), each named by the device that has the same port name among
// the Ports class's devices (`named`: port name and friendly name), or by its port name where
// none has; in the order of their numbers, each once.
std::vector<ComPortFacts> NameComPorts(
    const std::vector<std::string>& registered,
    const std::vector<std::pair<std::string, std::string>>& named);

// The ports registered now, named through SetupAPI; empty when the key is missing. The
// registry is read with its own calls: the value names there hold backslashes
// (\Device\Serial0), which QSettings cannot address.
std::vector<ComPortFacts> RegisteredComPorts();

}  // namespace kront

#endif
