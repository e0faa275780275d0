// The settings store where devices have paths: the user's INI file, and [Ports] naming the
// device behind a port number.
#include <QDir>

#include "settings_keys.h"
#include "settings_store.h"

namespace kront {

using namespace settings_keys;

namespace {

// $XDG_CONFIG_HOME/Kront_FR.ini; a relative or empty XDG_CONFIG_HOME does not count.
QString DefaultIniPath() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (folder.isEmpty() || QDir::isRelativePath(folder)) folder = QDir::homePath() + "/.config";
  return folder + "/Kront_FR.ini";
}

}  // namespace

SettingsStore::SettingsStore() : SettingsStore(DefaultIniPath()) {}

QString SettingsStore::DevicePath(unsigned port) const {
  if (port == 0) return QString();
  const QString named = backend_->Read(kPortsSection, PortDeviceName(port)).value_or(QString());
  return named.isEmpty() ? "/dev/ttyS" + QString::number(port - 1) : named;
}

void SettingsStore::SetDevicePath(unsigned port, const QString& path) {
  backend_->Write(kPortsSection, PortDeviceName(port), path);
}

QString SettingsStore::PortHelp() {
  return "Port number N, mapped to a device by the settings ([Ports] COMN=PATH, else "
         "/dev/ttyS<N-1>), or a device path beginning with \"/\", opened as it stands.";
}

QString SettingsStore::PortValueName() { return "N|PATH"; }

}  // namespace kront
