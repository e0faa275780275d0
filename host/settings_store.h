#pragma once
// The per-user settings: the port number and speed the window remembers, the operator
// password and, on Linux, the device behind each port number. On Linux an INI file
// Kront_FR.ini in $XDG_CONFIG_HOME (default ~/.config); on Windows the registry key
// HKEY_CURRENT_USER\Kront_FR, one subkey per section, REG_SZ values (registry_win32.h).
// Sections and value names are the same on both:
//   [Prt] prtok=1   [Skrst] skrstok=115200   [Exchange] password=7319   [Ports] COM3=/dev/ttyUSB0

#include <QString>
#include <cstdint>
#include <memory>

class QSettings;

namespace kront {

class SettingsStore {
 public:
  // The current user's store.
  SettingsStore();
  // A store in the given INI file (tests, and a settings folder chosen by a script).
  explicit SettingsStore(const QString& ini_path);
  ~SettingsStore();

  // Opens the store, creating it when missing (the window does this at show and at close).
  void Open();

  // The stored text, or `def` when the section or the value does not exist.
  QString Read(const QString& section, const QString& name, const QString& def) const;
  // Stores the text, creating the section when missing. Throws std::runtime_error (with a
  // message that names the file) when the store cannot be written.
  void Write(const QString& section, const QString& name, const QString& value);

  // The operator password sent in every command frame; 7319 unless set.
  uint32_t OperatorPassword() const;

  // The device for port number `port`: on Windows \\.\COM<port>; elsewhere the one named in
  // [Ports] as COM<port>, else /dev/ttyS<port-1>. Port 0 has no device: an empty text.
  QString DevicePath(unsigned port) const;

  // The file behind the store.
  QString FileName() const;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace kront
