#pragma once
// The per-user settings: the port number and speed the window remembers, the operator
// password and, on Linux, the device behind each port number. On Linux an INI file
// Kront_FR.ini in $XDG_CONFIG_HOME (default ~/.config, settings_store_posix.cpp); on Windows the
// registry key HKEY_CURRENT_USER\Kront_FR, one subkey per section, REG_SZ values
// (settings_store_win32.cpp). Sections and value names are the same on both, and this class is
// the only place that names them:
//   [Prt] prtok=1   [Skrst] skrstok=115200   [Exchange] password=7319   [Ports] COM3=/dev/ttyUSB0

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace kront {

// Where the values are kept: sections of named text values.
class SettingsBackend {
 public:
  virtual ~SettingsBackend() = default;
  // Opens the store, creating it when missing where that is needed; throws std::runtime_error.
  virtual void Open() = 0;
  // The stored text; nothing when the section or the value does not exist.
  virtual std::optional<QString> Read(const QString& section, const QString& name) const = 0;
  // Stores the text; throws std::runtime_error (naming the store) when it cannot.
  virtual void Write(const QString& section, const QString& name, const QString& value) = 0;
  // The file or the registry key behind the store.
  virtual QString FileName() const = 0;
};

// An INI file (QSettings), on every platform.
std::unique_ptr<SettingsBackend> IniSettings(const QString& path);

class SettingsStore {
 public:
  // The current user's store.
  SettingsStore();
  // A store in the given INI file (tests, and a settings folder chosen by a script).
  explicit SettingsStore(const QString& ini_path);
  ~SettingsStore();

  // Opens the store, creating it when missing (the window does this at show and at close).
  void Open();

  // The port number and the speed the window and kront-cli start with, as stored, or `def`.
  QString Port(const QString& def) const;
  QString Speed(const QString& def) const;
  // Stores both (the window at close). Throws std::runtime_error, with a message that names the
  // store, when they cannot be written.
  void StorePortAndSpeed(const QString& port, const QString& speed);

  // The operator password sent in every command frame; 7319 unless set.
  uint32_t OperatorPassword() const;

  // The device for port number `port`: on Windows \\.\COM<port>; elsewhere the one named in
  // [Ports] as COM<port>, else /dev/ttyS<port-1>. Port 0 has no device: an empty text.
  QString DevicePath(unsigned port) const;
  // Names the device of a port number on this platform (tests and scripts).
  void SetDevicePath(unsigned port, const QString& path);

  // What kront-cli's --port takes on this platform, for its help.
  static QString PortHelp();
  static QString PortValueName();

  // The file or the registry key behind the store.
  QString FileName() const;

 private:
  std::unique_ptr<SettingsBackend> backend_;
};

}  // namespace kront
