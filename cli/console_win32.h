#pragma once
// kront-cli on a Windows console: Russian text that comes out right, and Ctrl-C that closes the
// port in order.
#ifdef _WIN32

#include <functional>

namespace kront {

// While it lives, a console on standard output shows UTF-8 (the program's output) as text; the
// console's own code page comes back afterwards. Output into a pipe or a file is UTF-8 bytes
// either way, untouched.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned saved_code_page_ = 0;  // 0: standard output is no console
};

// While it lives, Ctrl-C, Ctrl-Break and the closing of the console window call `interrupt` on
// the event loop (the console calls its handlers on a thread of their own).
class ConsoleInterrupts {
 public:
  explicit ConsoleInterrupts(std::function<void()> interrupt);
  ~ConsoleInterrupts();
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
};

}  // namespace kront

#endif
