#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <mutex>

#include "console.h"

namespace kront {

namespace {

std::mutex g_lock;
std::function<void(int)> g_interrupt;  // empty when no ConsoleInterrupts lives

constexpr int kInterrupted = 130;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::unique_lock<std::mutex> lock(g_lock);
  if (!g_interrupt) return FALSE;
  g_interrupt(kInterrupted);
  if (event == CTRL_CLOSE_EVENT) {
    // The process ends when this returns: give the event loop a moment to close the port.
    lock.unlock();
    Sleep(1000);
  }
  return TRUE;
}

}  // namespace

// A Windows program's standard handles are not reused by the libraries the way POSIX
// descriptor numbers are, and there is no SIGPIPE: nothing to prepare.
void PrepareStandardStreams() {}

bool PutUtf8(const std::string& text, FILE* out) {
  const HANDLE handle = out == stdout   ? GetStdHandle(STD_OUTPUT_HANDLE)
                        : out == stderr ? GetStdHandle(STD_ERROR_HANDLE)
                                        : INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return std::fputs(text.c_str(), out) >= 0;
  }
  // The C library would pass the bytes through a code page of its own choosing.
  std::fflush(out);
  const int size = static_cast<int>(text.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), chars);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}

bool IsTerminal(FILE* file) { return _isatty(_fileno(file)) != 0; }

// Standard input is opened in text mode there: CR LF would become LF and Ctrl-Z an end.
void BinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

ConsoleInterrupts::ConsoleInterrupts(std::function<void(int status)> interrupt) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_interrupt = std::move(interrupt);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ConsoleInterrupts::~ConsoleInterrupts() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard<std::mutex> lock(g_lock);
  g_interrupt = nullptr;
}

}  // namespace kront
