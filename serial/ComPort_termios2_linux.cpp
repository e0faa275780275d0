// Any line speed through the kernel's second terminal structure and BOTHER. This file must not
// include <termios.h>.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "ComPort_termios2.h"

namespace kront {

int SetOtherLineSpeed(int fd, uint32_t baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

}  // namespace kront
