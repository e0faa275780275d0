#include "settings_store.h"

#include <QDir>
#include <QSettings>
#include <stdexcept>

#include "exchange.h"
#ifdef _WIN32
#include "registry_win32.h"
#endif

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

#ifdef _WIN32
// The current user's store on Windows: the key Kront_FR directly under HKEY_CURRENT_USER, one
// subkey per section.
const std::wstring kRegistryKey = L"Kront_FR";
std::wstring Subkey(const QString& section) { return kRegistryKey + L"\\" + section.toStdWString(); }
#endif

}  // namespace

SettingsStore::SettingsStore()
#ifdef _WIN32
// The registry is read and written with its own calls rather than QSettings: QSettings would
// take a stored text that begins with "@" for one of its own encodings.
{
}
#else
    : SettingsStore(DefaultIniPath()) {
}
#endif

SettingsStore::SettingsStore(const QString& ini_path)
    : settings_(std::make_unique<QSettings>(ini_path, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::Open() {
#ifdef _WIN32
  if (!settings_) {
    // The key is created here, empty; its subkeys only when a value is written.
    if (!registry::CreateKey(kRegistryKey))
      throw std::runtime_error("Error opening the registry key " + FileName().toStdString());
    return;
  }
#endif
  // Picks up what another program wrote meanwhile; the file itself is created by the first
  // write, with its folder.
  settings_->sync();
}

QString SettingsStore::Read(const QString& section, const QString& name, const QString& def) const {
#ifdef _WIN32
  if (!settings_) {
    const auto text = registry::ReadText(Subkey(section), name.toStdWString());
    return text ? QString::fromStdWString(*text) : def;
  }
#endif
  return settings_->value(Key(section, name), def).toString();
}

void SettingsStore::Write(const QString& section, const QString& name, const QString& value) {
#ifdef _WIN32
  if (!settings_) {
    if (!registry::WriteText(Subkey(section), name.toStdWString(), value.toStdWString()))
      throw std::runtime_error("Error writing settings to " + FileName().toStdString());
    return;
  }
#endif
  settings_->setValue(Key(section, name), value);
  settings_->sync();
  if (settings_->status() != QSettings::NoError)
    throw std::runtime_error("Error writing settings to " + FileName().toStdString());
}

uint32_t SettingsStore::OperatorPassword() const {
  bool ok = false;
  const uint32_t password = Read("Exchange", "password", QString()).toUInt(&ok);
  return ok ? password : kDefaultOperatorPassword;
}

QString SettingsStore::DevicePath(unsigned port) const {
  if (port == 0) return QString();
#ifdef _WIN32
  // Windows names every port by its number.
  return "\\\\.\\COM" + QString::number(port);
#else
  const QString named = Read("Ports", "COM" + QString::number(port), QString());
  return named.isEmpty() ? "/dev/ttyS" + QString::number(port - 1) : named;
#endif
}

QString SettingsStore::FileName() const {
#ifdef _WIN32
  if (!settings_) return "HKEY_CURRENT_USER\\Kront_FR";
#endif
  return settings_->fileName();
}

}  // namespace kront
