// Why a device did not open, Windows side (OpenFailureReason in open_failure.h): the same
// phrases as on POSIX, with the system's own message for the error code.

#include <windows.h>

#include <cwctype>

#include "open_failure.h"

namespace kront {
namespace {

// What the system says for `err` (in the language of the system), as UTF-8 without the line
// break and the full stop FormatMessageW ends it with; "error N" where it has no message.
std::string SystemText(SystemError err) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring wide = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!wide.empty() && (wide.back() == L'.' || std::iswspace(wide.back()))) wide.pop_back();
  const size_t start = wide.find_first_not_of(L" \t\r\n");
  wide.erase(0, start == std::wstring::npos ? wide.size() : start);
  if (wide.empty()) return "error " + std::to_string(err);
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace

std::string OpenFailureReason(const std::string& path, OpenStep step, SystemError err) {
  using namespace open_failure;
  const std::string system = SystemText(err);
  switch (step) {
    case OpenStep::kSetup: return Reason(path, kSetupFailed, system);
    case OpenStep::kPurge: return Reason(path, kPurgeFailed, system);
    case OpenStep::kOpen:
    case OpenStep::kLock: break;
  }
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return Reason(path, kNoDevice, system, kNoDeviceHint);
    case ERROR_ACCESS_DENIED:  // Windows refuses a port another program has open this way
    case ERROR_SHARING_VIOLATION: return Reason(path, kInUse, system);
    default: return Reason(path, kOpenFailed, system);
  }
}

}  // namespace kront
