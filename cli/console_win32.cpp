#include "console_win32.h"

#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>

namespace kront {

namespace {

std::mutex g_lock;
std::function<void()> g_interrupt;  // empty when no ConsoleInterrupts lives

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_interrupt || !QCoreApplication::instance()) return FALSE;
  QMetaObject::invokeMethod(QCoreApplication::instance(), g_interrupt, Qt::QueuedConnection);
  if (event == CTRL_CLOSE_EVENT) {
    // The process ends when this returns: give the event loop a moment to close the port.
    g_lock.unlock();
    Sleep(1000);
    g_lock.lock();
  }
  return TRUE;
}

}  // namespace

bool PutUtf8(const std::string& text, FILE* out) {
  const HANDLE handle = out == stdout ? GetStdHandle(STD_OUTPUT_HANDLE)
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

ConsoleInterrupts::ConsoleInterrupts(std::function<void()> interrupt) {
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
