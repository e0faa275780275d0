#pragma once
// Why a device did not open, in words for the person at the machine: the parts both platforms
// share. Each platform's file (open_failure_posix.cpp, open_failure_win32.cpp) turns its own
// error codes into one of these phrases, so a failure reads the same on Linux and on Windows:
//   "<device>: <phrase> (<what the system said>). <what to do, where it helps>"

#include <string>

namespace kront {

// The step of the opening that failed.
enum class OpenStep {
  kOpen,   // opening the device itself (on POSIX also the exclusive flag)
  kLock,   // the exclusive advisory lock (POSIX): another user holds it
  kSetup,  // the line settings
  kPurge,  // emptying the queues
};

#ifdef _WIN32
using SystemError = unsigned long;  // GetLastError()
#else
using SystemError = int;  // errno
#endif

// The reason for the failure of `step` on `path` with the system's error `err` (per platform).
std::string OpenFailureReason(const std::string& path, OpenStep step, SystemError err);

namespace open_failure {

inline constexpr char kNoDevice[] = "нет такого устройства";
inline constexpr char kNoDeviceHint[] =
    "Проверьте, подключён ли адаптер, или выберите порт из списка.";
inline constexpr char kNoAccess[] = "нет доступа";
inline constexpr char kInUse[] = "порт занят другой программой";
inline constexpr char kNotSerial[] = "это не последовательный порт";
inline constexpr char kSetupFailed[] = "не удалось настроить порт";
inline constexpr char kPurgeFailed[] = "не удалось очистить очереди порта";
inline constexpr char kOpenFailed[] = "не удалось открыть порт";

// "<path>: <phrase> (<system_text>)." and, when there is one, " <hint>".
std::string Reason(const std::string& path, const char* phrase, const std::string& system_text,
                   const std::string& hint = {});

}  // namespace open_failure
}  // namespace kront
