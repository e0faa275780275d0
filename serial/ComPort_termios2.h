#pragma once
// Line speeds that have no B constant in the C library (14400, 56000, ...). The kernel header
// that declares the needed structure clashes with <termios.h>, so the code lives in a file of
// its own.

#include <cstdint>

namespace kront {

// Sets input and output speed of the terminal `fd` to `baud` bits per second, keeping every
// other setting. Returns 0 or the errno of the failed call.
int SetOtherLineSpeed(int fd, uint32_t baud);

}  // namespace kront
