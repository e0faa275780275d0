#pragma once
// The serial devices present on this machine, as the port box and `kront-cli ports` list them:
// USB and ACM adapters first, then on-board ports, each by its device path and a name a person
// recognises. Qt Serial Port finds them (only ports with hardware behind them); the link that
// opens them stays our own.

#include <QList>
#include <QString>

namespace kront {

// One device as it is listed.
struct SerialDevice {
  QString path;   // what is opened and stored: /dev/ttyUSB0; on Windows the port number, 15
  QString name;   // e.g. "FTDI FT232R USB UART"
  QString by_id;  // its stable name in /dev/serial/by-id, where it has one
  bool operator==(const SerialDevice&) const = default;
};

// What the system tells of one device.
struct SerialDeviceFacts {
  QString path;
  QString manufacturer;  // the adapter's maker, where known
  QString description;   // its model, where known
  QString by_id;         // its stable name in /dev/serial/by-id, where it has one
};

// Names the devices and orders them: USB adapters (ttyUSB, ttyACM) first, then on-board ports
// (ttyS), then the rest; within a kind by number, so ttyUSB2 comes before ttyUSB10.
QList<SerialDevice> ArrangeSerialDevices(QList<SerialDeviceFacts> facts);

// The serial devices present now.
QList<SerialDevice> PresentSerialDevices();

}  // namespace kront
