#pragma once
// kront-cli on Windows: Russian text that comes out right on a console, and Ctrl-C that closes
// the port in order.
#ifdef _WIN32

#include <cstdio>
#include <functional>
#include <string>

namespace kront {

// Writes UTF-8 text to `out`. On a console it goes out as Unicode characters, whatever the
// console's code page; into a pipe or a file the bytes go unchanged (the output is UTF-8).
// False when not all of it could be written.
bool PutUtf8(const std::string& text, FILE* out);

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
