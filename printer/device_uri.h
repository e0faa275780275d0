#pragma once
// The backend's device URIs and the lines it lists for CUPS when run without arguments.
// Plain C++, no Qt, so that both can be tested on their own.
//
//   kront:/dev/ttyUSB0?speed=115200      a device by its path (also kront:///dev/ttyUSB0)
//   kront:3?speed=9600                   port number 3 (/dev/ttyS2 unless the settings name
//   another) kront:/dev/ttyUSB0?speed=9600&wait=60   wait up to 60 s for a register that does not
//   answer

#include <stdexcept>
#include <string>

namespace kront {

// A URI the backend cannot use; the message says why, in Russian, for the queue's status.
class BadDeviceUri : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeviceUri {
  std::string port_text;              // the exchange's port text: a device path or a number
  std::string speed_text = "115200";  // one of the register's speeds
  // How long a job waits, trying again, for a port that does not open or a register that
  // does not answer before it goes back to CUPS to be retried later.
  int wait_seconds = 300;
};

// Throws BadDeviceUri.
DeviceUri ParseDeviceUri(const std::string& uri);

// The URI of a device path, with the characters a URI cannot hold as they stand escaped.
std::string DeviceUriFor(const std::string& path);

// One line of the device list: class, URI, make and model, readable name, IEEE 1284 device
// id and location, as `lpinfo -v` and the setup dialogs read them. `name` is what the system
// tells of the adapter (may be empty).
std::string DiscoveryLine(const std::string& path, const std::string& name);

// The IEEE 1284 device id the driver description matches.
inline constexpr char kDeviceId[] = "MFG:Kront;MDL:FR;CMD:TEXT;CLS:PRINTER;";

}  // namespace kront
