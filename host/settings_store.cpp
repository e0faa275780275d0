/*
 * Keeps the settings in an INI file through QSettings, each value under the key "section/name".
 * SettingsStore hands every read and write to its backend: a missing value gives the caller's
 * default, and a failed write throws. The operator password is read as an unsigned number, and the
 * default is used when it is missing or does not parse.
 */
#include "settings_store.h"

#include <QSettings>
#include <stdexcept>

#include "exchange.h"
#include "settings_keys.h"

namespace kront {

using namespace settings_keys;

namespace {

class IniBackend : public SettingsBackend {
 public:
  explicit IniBackend(const QString& path) : settings_(path, QSettings::IniFormat) {}

  // Picks up what another program wrote meanwhile; the file itself is created by the first
  // write, with its folder.
  void Open() override { settings_.sync(); }

  std::optional<QString> Read(const QString& section, const QString& name) const override {
    const QVariant value = settings_.value(section + '/' + name);
    // A value that was never stored gives an invalid variant, so the caller's value_or default
    // applies.
    if (!value.isValid()) return std::nullopt;
    return value.toString();
  }

  void Write(const QString& section, const QString& name, const QString& value) override {
    settings_.setValue(section + '/' + name, value);
    // Syncing at once lets the status check below catch a failed write instead of leaving it to
    // the destructor.
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
      throw std::runtime_error("Error writing settings to " + FileName().toStdString());
  }

  QString FileName() const override { return settings_.fileName(); }

 private:
  QSettings settings_;
};

}  // namespace

std::unique_ptr<SettingsBackend> IniSettings(const QString& path) {
  return std::make_unique<IniBackend>(path);
}

SettingsStore::SettingsStore(const QString& ini_path) : backend_(IniSettings(ini_path)) {}

SettingsStore::~SettingsStore() = default;

void SettingsStore::Open() { backend_->Open(); }

QString SettingsStore::Port(const QString& def) const {
  return backend_->Read(kPortSection, kPortName).value_or(def);
}

QString SettingsStore::Speed(const QString& def) const {
  return backend_->Read(kSpeedSection, kSpeedName).value_or(def);
}

void SettingsStore::StorePortAndSpeed(const QString& port, const QString& speed) {
  // The two writes are separate, so if the speed cannot be written, the port stays stored.
  backend_->Write(kPortSection, kPortName, port);
  backend_->Write(kSpeedSection, kSpeedName, speed);
}

uint32_t SettingsStore::OperatorPassword() const {
  bool ok = false;
  // A missing value becomes empty text, and a non-number such as "abc" fails toUInt. Either way
  // the result is kDefaultOperatorPassword.
  const uint32_t password =
      backend_->Read(kExchangeSection, kPasswordName).value_or(QString()).toUInt(&ok);
  return ok ? password : kDefaultOperatorPassword;
}

QString SettingsStore::FileName() const { return backend_->FileName(); }

}  // namespace kront
