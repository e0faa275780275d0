// The serial devices present on Windows: the COM ports the drivers registered
// (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM). No maker or model is known this way; the Qt that
// scripts/windows-qt builds has no Qt Serial Port.
#include "com_ports_win32.h"
#include "serial_ports.h"

namespace kront {

QList<SerialDevice> PresentSerialDevices() {
  QList<SerialDeviceFacts> facts;
  for (const std::string& path : RegisteredComPorts()) facts.append({QString::fromStdString(path), {}, {}, {}});
  return ArrangeSerialDevices(std::move(facts));
}

}  // namespace kront
