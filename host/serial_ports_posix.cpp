// The serial devices present where devices have paths: Qt Serial Port finds them (only ports
// with hardware behind them), /dev/serial/by-id gives their stable names.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include "serial_ports.h"

namespace kront {
namespace {

// The stable names of /dev/serial/by-id, keyed by the device each one leads to.
QHash<QString, QString> StableNames() {
  QHash<QString, QString> names;
  const QDir by_id(QStringLiteral("/dev/serial/by-id"));
  for (const QFileInfo& link :
       by_id.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString target = link.canonicalFilePath();
    if (!target.isEmpty()) names.insert(target, link.fileName());
  }
  return names;
}

}  // namespace

QList<SerialDevice> PresentSerialDevices() {
  const QHash<QString, QString> stable = StableNames();
  QList<SerialDeviceFacts> facts;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    const QString path = port.systemLocation();
    facts.append({path, port.manufacturer(), port.description(), stable.value(path)});
  }
  return ArrangeSerialDevices(std::move(facts));
}

}  // namespace kront
