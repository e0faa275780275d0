#pragma once
// What kront-cli needs of the console and the process around it, one file a platform
// (console_posix.cpp, console_win32.cpp): the standard streams made safe at start, output of
// UTF-8 text, terminal checks, and interrupts that end a job in order. Plain C++, no Qt.

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace kront {

// Called first in main(), before any library opens a descriptor: a standard input, output or
// error that was closed at start is opened on the null device (otherwise the next descriptor
// opened, Qt's own, would take its number and be read or written as one), and a write into a
// pipe whose reader has gone fails with EPIPE instead of ending the process.
void PrepareStandardStreams();

// Writes UTF-8 text to `out`. On a Windows console it goes out as Unicode characters, whatever
// the console's code page; elsewhere the bytes go unchanged. False when not all of it could be
// written.
bool PutUtf8(const std::string& text, FILE* out);

// True when `file` is a terminal (a console on Windows).
bool IsTerminal(FILE* file);

// Reads standard input as bytes: no line ends or end-of-file characters translated.
void BinaryStandardInput();

// The calendar time `t` in UTC.
std::tm UtcTime(std::time_t t);

// While it lives, the requests to end the run call `interrupt` with the exit status the run
// ends with, on a thread of its own (the caller hands it on to its event loop):
//   POSIX: SIGINT (Ctrl-C) 130, SIGHUP (the terminal or the remote session lost) 129,
//          SIGTERM 143, the shell's 128 + the signal's number;
//   Windows: Ctrl-C, Ctrl-Break and the closing of the console window, 130.
// Only one lives at a time.
class ConsoleInterrupts {
 public:
  explicit ConsoleInterrupts(std::function<void(int status)> interrupt);
  ~ConsoleInterrupts();
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
};

}  // namespace kront
