// The kernel's termios2 carries the speed as a plain number (BOTHER), which is the only way to
// read 14400 or 56000 back. Its header clashes with <termios.h>, so this file includes only the
// kernel's declarations.
#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <string>

namespace kront::emu {
namespace {

// The bit rate of a standard speed code.
unsigned StandardSpeed(tcflag_t code) {
  struct Entry {
    tcflag_t code;
    unsigned rate;
  };
  static constexpr Entry kTable[] = {
      {B0, 0},           {B50, 50},         {B75, 75},         {B110, 110},
      {B134, 134},       {B150, 150},       {B200, 200},       {B300, 300},
      {B600, 600},       {B1200, 1200},     {B1800, 1800},     {B2400, 2400},
      {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
      {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
  };
  for (const Entry& e : kTable) {
    if (e.code == code) return e.rate;
  }
  return 0;
}

unsigned SpeedOf(const termios2& t) {
  const tcflag_t code = t.c_cflag & CBAUD;
  return code == BOTHER ? t.c_ospeed : StandardSpeed(code);
}

}  // namespace

unsigned LineSpeed(int fd) {
  struct termios2 t {};
  return ioctl(fd, TCGETS2, &t) == 0 ? SpeedOf(t) : 0;
}

std::string DescribeLineSettings(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return {};
  const unsigned speed = SpeedOf(t);
  int csize = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: csize = 5; break;
    case CS6: csize = 6; break;
    case CS7: csize = 7; break;
    default: break;
  }
  const bool raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
                   (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF)) == 0;
  return "speed=" + std::to_string(speed) + " csize=" + std::to_string(csize) +
         " parenb=" + ((t.c_cflag & PARENB) ? "1" : "0") +
         " cstopb=" + ((t.c_cflag & CSTOPB) ? "1" : "0") + " raw=" + (raw ? "1" : "0");
}

}  // namespace kront::emu
