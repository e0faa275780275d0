/*
 * Keeps the program's settings as section/name string pairs in one QSettings store: the registry
 * under the current user on Windows, an INI file elsewhere. Reads fall back to a given default,
 * each write is flushed at once, and a failed flush throws. The operator password and a port's
 * device path are derived from stored values.
 */
#include "settings_store.h"

#include <QDir>
#include <QSettings>
#include <stdexcept>

#include "exchange.h"

namespace kront {

namespace {

#ifndef _WIN32
// $XDG_CONFIG_HOME/Kront_FR.ini; a relative or empty XDG_CONFIG_HOME does not count.
QString DefaultIniPath() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (folder.isEmpty() || QDir::isRelativePath(folder)) folder = QDir::homePath() + "/.config";
  return folder + "/Kront_FR.ini";
}
#endif

QString Key(const QString& section, const QString& name) { return section + '/' + name; }

}  // namespace

SettingsStore::SettingsStore()
#ifdef _WIN32
    : settings_(std::make_unique<QSettings>("HKEY_CURRENT_USER\\Kront_FR", QSettings::NativeFormat)) {
}
#else
    : SettingsStore(DefaultIniPath()) {
}
#endif

SettingsStore::SettingsStore(const QString& ini_path)
    : settings_(std::make_unique<QSettings>(ini_path, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::Open() {
  // Picks up what another program wrote meanwhile; the file itself is created by the first
  // write, with its folder.
  settings_->sync();
}

QString SettingsStore::Read(const QString& section, const QString& name, const QString& def) const {
  return settings_->value(Key(section, name), def).toString();
}

void SettingsStore::Write(const QString& section, const QString& name, const QString& value) {
  settings_->setValue(Key(section, name), value);
  // Flushing on each write lets status() reflect this write, so a failure throws here.
  settings_->sync();
  if (settings_->status() != QSettings::NoError)
    throw std::runtime_error("Error writing settings to " + FileName().toStdString());
}

uint32_t SettingsStore::OperatorPassword() const {
  bool ok = false;
  const uint32_t password = Read("Exchange", "password", QString()).toUInt(&ok);
  // A missing or non-numeric value, such as "12ab", gives kDefaultOperatorPassword.
  return ok ? password : kDefaultOperatorPassword;
}

QString SettingsStore::DevicePath(unsigned port) const {
  if (port == 0) return QString();
  const QString named = Read("Ports", "COM" + QString::number(port), QString());
  // Without a Ports entry, port 3 maps to /dev/ttyS2; port 0 never reaches the settings.
  return named.isEmpty() ? "/dev/ttyS" + QString::number(port - 1) : named;
}

QString SettingsStore::FileName() const { return settings_->fileName(); }

}  // namespace kront
