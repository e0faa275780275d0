// The serial devices present on Windows: the COM ports the drivers registered
// (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM), listed by their numbers as the port box and the
// exchange take them, with the names Windows gives their devices (SetupAPI). No maker or model
// is known apart; the Qt that scripts/windows-qt builds has no Qt Serial Port.
#include "com_ports_win32.h"
#include "serial_ports.h"

namespace kront {

QList<SerialDevice> PresentSerialDevices() {
  QList<SerialDeviceFacts> facts;
  for (const ComPortFacts& port : RegisteredComPorts())
    facts.append({QString::number(port.number), {}, QString::fromStdString(port.name), {}});
  return ArrangeSerialDevices(std::move(facts));
}

}  // namespace kront
