/*
 * Sets a bit rate through termios2 and BOTHER; false when either ioctl fails.
 */
#include "emu_test_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetCustomSpeed(int fd, unsigned speed) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag = (t.c_cflag & ~CBAUD) | BOTHER;
  t.c_ispeed = t.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &t) == 0;
}
