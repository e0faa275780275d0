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

Utf8Console::Utf8Console() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  saved_code_page_ = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (saved_code_page_ != 0) SetConsoleOutputCP(saved_code_page_);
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
