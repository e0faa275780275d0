#pragma once
// The sections and value names of the settings, seen only by the settings store's own files
// (settings_store.cpp and its platform files); everyone else asks the store.

#include <QString>

namespace kront::settings_keys {

inline const QString kPortSection = QStringLiteral("Prt");
inline const QString kPortName = QStringLiteral("prtok");
inline const QString kSpeedSection = QStringLiteral("Skrst");
inline const QString kSpeedName = QStringLiteral("skrstok");
inline const QString kExchangeSection = QStringLiteral("Exchange");
inline const QString kPasswordName = QStringLiteral("password");
// [Ports] COM<n>=<device>, where the platform names its devices by path.
inline const QString kPortsSection = QStringLiteral("Ports");
inline QString PortDeviceName(unsigned port) { return "COM" + QString::number(port); }

}  // namespace kront::settings_keys
