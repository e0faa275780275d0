// The settings store on Windows: the registry key HKEY_CURRENT_USER\Kront_FR, one subkey per
// section, REG_SZ values. Every port is named by its number.
#include <stdexcept>

#include "registry_win32.h"
#include "settings_store.h"

namespace kront {

namespace {

// The registry is read and written with its own calls rather than QSettings: QSettings would
// take a stored text that begins with "@" for one of its own encodings.
class RegistryBackend : public SettingsBackend {
 public:
  // The key is created here, empty; its subkeys only when a value is written.
  void Open() override {
    if (!registry::CreateKey(kKey))
      throw std::runtime_error("Error opening the registry key " + FileName().toStdString());
  }

  std::optional<QString> Read(const QString& section, const QString& name) const override {
    const auto text = registry::ReadText(Subkey(section), name.toStdWString());
    if (!text) return std::nullopt;
    return QString::fromStdWString(*text);
  }

  void Write(const QString& section, const QString& name, const QString& value) override {
    if (!registry::WriteText(Subkey(section), name.toStdWString(), value.toStdWString()))
      throw std::runtime_error("Error writing settings to " + FileName().toStdString());
  }

  QString FileName() const override { return "HKEY_CURRENT_USER\\Kront_FR"; }

 private:
  static inline const std::wstring kKey = L"Kront_FR";
  static std::wstring Subkey(const QString& section) {
    return kKey + L"\\" + section.toStdWString();
  }
};

}  // namespace

SettingsStore::SettingsStore() : backend_(std::make_unique<RegistryBackend>()) {}

QString SettingsStore::DevicePath(unsigned port) const {
  if (port == 0) return QString();
  return "\\\\.\\COM" + QString::number(port);
}

// The number names the port: there is nothing to store.
void SettingsStore::SetDevicePath(unsigned, const QString&) {}

QString SettingsStore::PortHelp() {
  return "Port number N: the port \\\\.\\COMN (also given as COMN or \\\\.\\COMN); "
         "kront-cli ports lists them.";
}

QString SettingsStore::PortValueName() { return "N"; }

}  // namespace kront
